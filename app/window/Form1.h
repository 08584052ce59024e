// The one main window: its controls, the link to the control unit and the
// race timing. Handlers keep their event names and stay thin; the rules they
// apply live in timing/ and serial/.
#pragma once

#include "scoreboard/server/Limits.h"
#include "serial/DeviceHolders.h"
#include "serial/LinkWatch.h"
#include "serial/PortNames.h"
#include "session/StartupSettings.h"
#include "speech/AnswerWaits.h"
#include "timing/cars.h"
#include "timing/driver_name.h"
#include "timing/race.h"
#include "timing/run.h"
#include "timing/run_events.h"
#include "timing/timing_watch.h"
#include "window/widgets/LogPane.h"

#include <QByteArrayView>
#include <QStringList>
#include <QWidget>

#include <array>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class BlockSerial;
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
class RecordThread;
namespace history {
class HistoryView;
}
namespace speech {
class CallsView;
class Speaker;
class SpeechView;
} // namespace speech
namespace scoreboard {
class ScoreboardView;
class Server;
struct WindowShown;
} // namespace scoreboard
namespace racecontrol {
class Desk;
}
class WindowDirector;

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

// What the best-lap fields show from the start and after each reset, until
// the car's first best lap: the table's NoBestLap as text.
inline constexpr const char* NoBestLapText = "9999";

// Blocks the user-interface thread for the given milliseconds: the fixed
// waits of the connect and the reset hold every other event back.
void blockingWait(int milliseconds);

// A new, closed port object of the given names: the real serial port.
std::unique_ptr<BlockSerial> makeBlockSerial(const PortNames& names);

// Writes one line on standard error: the messages meant for whoever
// started the program, where the window may be gone already.
void printErrorLine(const std::string& line);

// Milliseconds since some fixed moment, never going back.
std::int64_t steadyMilliseconds();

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
    // The layout the records across evenings are kept for ("[Record] Track=").
    std::string recordTrack = "Strecke";
    // The records across evenings come with the race record; the benchmark
    // weighs the tick of the race record without them.
    bool recordsAcrossEvenings = true;
    // The opt-in extensions of the start-up settings, and the names of cars
    // 3 to 8 (cars 1 and 2 are named in the window).
    session::ScoreboardSettings scoreboard;
    // What the page's server allows its clients; tests shorten the heartbeat.
    scoreboard::Limits scoreboardLimits;
    session::SpeechSettings speech;
    session::RaceSettings race;
    timing::FileDriverNames driverNames;
    // The evening's programme as the session file kept it; it applies only
    // where the race director's page is there to run it.
    std::optional<timing::Programme> programme;
    // The start-up read's lines about values it could not use.
    std::vector<std::string> settingsProblems;
    // The session file as the start-up read it, for the restore; none: the
    // window reads iniFileName itself.
    std::optional<session::LoadedSessionFile> sessionFile;
    // Where a line for standard error goes.
    std::function<void(const std::string&)> reportError = printErrorLine;
    // How long the speech output waits for its engine; tests shorten it.
    speech::AnswerWaits speechWaits;
    // The speaker of the spoken lap times; empty: the system's speech engine.
    std::function<std::unique_ptr<speech::Speaker>()> makeSpeaker;
    // Milliseconds on a steady clock: what a race takes where the unit's
    // clock has nothing to say (the quiet after the winner, the time left).
    std::function<std::int64_t()> raceClock = steadyMilliseconds;

    static FormEnvironment fromSystem(PortNames portNames = PortNames{},
                                      std::string recordFolder = {});
    // Everything from the one start-up read of the session file.
    static FormEnvironment fromSystem(const session::StartupSettings& settings);
};

class TForm1 : public QWidget {
    Q_OBJECT
    // The race director's page acts on the window's link, fields and run.
    friend class WindowDirector;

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
    // Stands in the two labels' place while the link is lost.
    QLabel* lblLinkLost;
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

    // Called by the handlers only. UpdateAnzeige shows the passage the run
    // has just evaluated for the car and returns the lap it shows (0 for a
    // car outside the table).
    std::int32_t UpdateAnzeige(int car);
    void SendData(QByteArrayView text);

    // The selected entry of ListBoxComPorts, -1 for none.
    int listBoxItemIndex() const;
    void setListBoxItemIndex(int index);
    QStringList listBoxTexts() const;
    // Replaces the port list, keeping the selected index when it still fits.
    void setListBoxItems(const QStringList& names);

    bool isConnected() const { return Connected; }
    // The user's link is on, but its device has gone away.
    bool isLinkLost() const { return Connected && link_.lost(); }
    const timing::CarTable& cars() const { return Cars; }
    // The race record writes on a thread of its own: true once it has done
    // every passage and reset the window handed to it, false if the disk
    // kept it longer than limit.
    bool recordCaughtUp(std::chrono::milliseconds limit) const;
    const timing::Race& race() const { return run_.race(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void createControls();
    // The Frontpanel's look while the link is lost, readable across the room;
    // false gives back the ordinary look with the labels as they are now.
    void showLinkLost(bool lost);
    void wireEvents();
    void runPortScan(const QString& closingLine);
    void addPortItem(const QString& name);
    void connectLink(const QString& port);
    void disconnectLink(const QString& port);
    // False while the link is lost or has just ended: no poll then.
    bool keepLink();
    // The log line and status bar of a link whose device went away.
    void reportLinkLost();
    // The reset's two writes; false when the unit may not have got them,
    // and the link is lost then.
    bool sendReset();
    // "Zeit nullen"'s part on the unit and the Frontpanel: the reset's
    // writes, the polls running again and the fields cleared. False when
    // there is no link or the unit may not have got it.
    bool resetUnit();
    // The race director's marks since the last call, to the record: a
    // session's file keeps them in their place among its passages.
    void handMarks();
    bool linkUp() const { return Connected && !link_.lost(); }
    void restoreSession();
    void saveSession();
    void applyPlacement();
    void showFastestLap(int car);
    // The top panel as a reset leaves it: no one holds the fastest lap.
    void showNoFastestLap();
    // A lap the run took back ("Runde streichen"): the car's fields and the
    // fastest lap shown again as the table holds them now, and every view
    // told.
    void showStruckLap(const timing::StrikeEvent& struck);
    // The name of a car as entered, cut short: cars 1 and 2 as their fields
    // show them now, the others from the session file.
    QString enteredName(int car) const;
    // The name a car goes by on the page, in speech and in the record.
    QString driverName(int car) const;
    // The race's rule from the settings, and its line when they are unusable.
    void startRace();
    void tellLink(timing::LinkEvent::Kind kind, const QString& port);
    // The status bar's line changed: the link's text, which the page shows too.
    void linkTextChanged(const QString& text);
    // Starts or stops the polls: the one switch of the poll timer that the
    // timing watch follows while a link is open. Returns the watch's step.
    timing::TimingWatch::Step runPolls(bool run);
    // A silent port or polls stopped by hand: the status log, the speech
    // and the standings page's banner tell it; the status bar stays.
    void showTimingStep(timing::TimingWatch::Step step);
    // The page's view, listening, or none when it is off or cannot listen.
    std::unique_ptr<scoreboard::ScoreboardView> startScoreboard();
    // The race director's page beside the board's pages on its server.
    void startRaceDirector(scoreboard::Server& server, const QStringList& boardPages);
    scoreboard::WindowShown shownOnPage() const;
    QString secondsText(std::int32_t milliseconds) const;

    // Takes a view of the run: from now on it follows every moment, after
    // the views registered before it. None (a feature switched off) is
    // skipped. Returns the view.
    template <class View> View* addView(std::unique_ptr<View> view) {
        View* added = view.get();
        if (view)
            views_.push_back(std::move(view));
        return added;
    }
    // Hands one moment to every view, in the order they were registered.
    template <class Moment> void tellViews(const Moment& moment) {
        for (const std::unique_ptr<timing::RunView>& view : views_)
            moment(*view);
    }

    bool Connected = false;
    std::unique_ptr<BlockSerial> ComPort;
    LinkWatch link_;
    timing::TimingWatch timing_;
    // The car table, each car's last lap and the race: one owner, one reset.
    timing::Run run_;
    const timing::CarTable& Cars = run_.cars();
    QString linkText_; // the status bar's latest line, as the page shows it too
    FormEnvironment env_;
    // The start-up scan's look at the devices other programs hold: a look
    // through every process costs about as much as building the window, so
    // it is taken beside it, on a thread of its own.
    std::future<device_holders::Survey> startupSurvey_;
    std::unique_ptr<session::PropStorage> IniPropStorage1;
    std::vector<std::unique_ptr<timing::RunView>> views_;
    RecordThread* raceRecord_ = nullptr;         // always there; writes nothing without a folder
    history::HistoryView* records_ = nullptr;    // none without a record folder
    scoreboard::ScoreboardView* page_ = nullptr; // none unless switched on and listening
    speech::CallsView* calls_ = nullptr;         // with the speech only
    // The race director's page, there whenever the board listens.
    std::unique_ptr<WindowDirector> director_;
    std::unique_ptr<racecontrol::Desk> desk_;
    bool sessionSaved_ = false;
    bool placed_ = false;
};
