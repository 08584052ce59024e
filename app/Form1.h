// The one main window: its controls, the link to the control unit and the
// race timing. Handlers keep their event names and stay thin; the rules they
// apply live in timing/ and serial/.
#pragma once

#include "LinkWatch.h"
#include "LogPane.h"
#include "PortNames.h"
#include "StartupSettings.h"
#include "cars.h"

#include <QByteArrayView>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>

class BlockSerial;
class FormScoreboard;
class LabeledEdit;
class QFrame;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTimer;
class SimpleStatusBar;
namespace session {
class PropStorage;
}
namespace record {
class RaceRecord;
}

// The window's placement rules, as the session file names them.
enum class TPosition {
    poDesigned,
    poDefault,
    poDefaultPosOnly,
    poDefaultSizeOnly,
    poScreenCenter,
    poDesktopCenter,
    poMainFormCenter,
    poOwnerFormCenter,
    poWorkAreaCenter
};

// Blocks the user-interface thread for the given milliseconds: the fixed
// waits of the connect and the reset hold every other event back.
void blockingWait(int milliseconds);

// A new, closed port object of the given names: the real serial port.
std::unique_ptr<BlockSerial> makeBlockSerial(const PortNames& names);

// What the window takes from its surroundings. Tests replace the wait, the
// port names and the port object; the program uses the defaults.
struct FormEnvironment {
    PortNames portNames;
    std::function<void(int)> wait = blockingWait;
    // Makes the port object of each scan and each connect attempt.
    std::function<std::unique_ptr<BlockSerial>(const PortNames&)> makePort = makeBlockSerial;
    std::string iniFileName = session::SessionFileName;
    // The user's decimal separator, read once at start-up.
    std::string decimalSeparator = ".";
    // Where the race record goes; empty: no record is written.
    std::string recordFolder;
    // The opt-in extensions of the start-up settings, and the names of cars
    // 3 to 8 (cars 1 and 2 are named in the window).
    session::ScoreboardSettings scoreboard;
    session::SpeechSettings speech;
    std::array<std::string, 9> driverNames;

    static FormEnvironment fromSystem(PortNames portNames = PortNames{},
                                      std::string recordFolder = {});
    // Everything from the one start-up read of the session file.
    static FormEnvironment fromSystem(const session::StartupSettings& settings);
};

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(FormEnvironment environment = FormEnvironment::fromSystem(),
                    QWidget* parent = nullptr);
    ~TForm1() override;

    // Controls, named as the window description names them.
    QTabWidget* PageControl;
    QWidget* TabSheetFront;
    QWidget* TabSheetSetup;
    QFrame* pTopDisplay;
    QLabel* lblFastestLap;
    QLabel* lblFastestLapDriver;
    QFrame* pDetail;
    QGroupBox* gb1;
    QGroupBox* gb2;
    LabeledEdit* ledt1DriverName;
    LabeledEdit* ledt1Pos;
    LabeledEdit* ledt1Time;
    LabeledEdit* ledt1TimeBest;
    LabeledEdit* ledt1Laps;
    LabeledEdit* ledt2DriverName;
    LabeledEdit* ledt2Pos;
    LabeledEdit* ledt2Time;
    LabeledEdit* ledt2TimeBest;
    LabeledEdit* ledt2Laps;
    QPushButton* btnLapReset;
    QListWidget* ListBoxComPorts;
    QPushButton* ButtonListSerPorts;
    QPushButton* ButtonConnectSerPort;
    QPushButton* ButtonSendDebug;
    LogPane* MemoRawData;
    LogPane* MemoDebugOutput;
    SimpleStatusBar* StatusBar1;
    QTimer* Timer1;

    // The placement rule; it takes effect when the window is first shown.
    TPosition Position = TPosition::poScreenCenter;

    // Event handlers.
    void FormCreate();
    void FormClose();
    void btnLapResetClick();
    void ButtonListSerPortsClick();
    void ButtonConnectSerPortClick();
    void TimerDisable();
    void Timer1Timer();

    // Called by the handlers only.
    void UpdateAnzeige(int car);
    void SendData(QByteArrayView text);

    // The selected entry of ListBoxComPorts, -1 for none.
    int ListBoxItemIndex() const;
    void setListBoxItemIndex(int index);
    QStringList listBoxTexts() const;
    // Replaces the port list, keeping the selected index when it still fits.
    void setListBoxItems(const QStringList& names);

    bool isConnected() const { return Connected; }
    // The user's link is on, but its device has gone away.
    bool isLinkLost() const { return Connected && Link.lost(); }
    const timing::CarTable& cars() const { return Cars; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void CreateControls();
    void WireEvents();
    void RunPortScan(const QString& closingLine);
    void addPortItem(const QString& name);
    void ConnectLink(const QString& port);
    void DisconnectLink(const QString& port);
    // False while the link is lost and on the tick it comes back: no poll then.
    bool KeepLink();
    bool LinkUp() const { return Connected && !Link.lost(); }
    void SaveSession();
    void ApplyPlacement();
    void ShowFastestLap(int car);
    void RecordPassage(int car);
    void StartScoreboard();
    void ShowScoreboard();
    QString secondsText(std::int32_t milliseconds) const;

    bool Connected = false;
    std::unique_ptr<BlockSerial> ComPort;
    LinkWatch Link;
    timing::CarTable Cars;
    FormEnvironment env_;
    std::unique_ptr<session::PropStorage> IniPropStorage1;
    std::unique_ptr<record::RaceRecord> RaceRecord;
    std::unique_ptr<FormScoreboard> Scoreboard; // none unless switched on
    bool sessionSaved_ = false;
    bool placed_ = false;
};
