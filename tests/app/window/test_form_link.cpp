// Scanning for ports, connecting and disconnecting through the real window
// and the real port layer, with pseudo-terminals standing in for the track.
#include "support/FormFixture.h"
#include "support/OtherProcess.h"
#include "support/PseudoTerminal.h"
#include "window/widgets/SimpleStatusBar.h"

#include <QElapsedTimer>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

namespace {

// Starts each test with a form that has already scanned the three mapped names, so the list holds
// COM3 in row 0 and COM12 in row 1. The other end of each line stays with the test, which reads
// there what the form sends.
class FormLink : public FormFixture {
protected:
    // COM3 and COM12 are present; COM5 is mapped to a device that is gone.
    void SetUp() override {
        // Checked before the form is created, since the paths of both terminals go into its port
        // map.
        ASSERT_TRUE(com3.valid() && com12.valid());
        createForm({{"COM3", com3.slavePath()},
                    {"COM12", com12.slavePath()},
                    {"COM5", "/dev/pts/does-not-exist"}});
    }

    // Empties the two panes and the list of waits, so that a test sees just what its next step
    // adds and not the lines of the start-up scan.
    void clearLogs() {
        form->MemoDebugOutput->clear();
        form->MemoRawData->clear();
        waits.clear();
    }

    // Clears the logs between selecting and clicking, so they hold this connect alone. The button
    // is a toggle: called while connected, this would disconnect instead.
    void connectTo(int row) {
        form->setListBoxItemIndex(row);
        clearLogs();
        form->ButtonConnectSerPort->click();
    }

    PseudoTerminal com3;
    PseudoTerminal com12;
};

// The order is by port number; sorted as text, COM12 would come before COM3. COM5 is mapped but
// cannot be opened, so it is neither listed nor logged. The empty last entry stands for the line
// break that ends the pane's text.
TEST_F(FormLink, StartUpScanListsTheFreePortsInOrder) {
    EXPECT_EQ(form->listBoxTexts(), QStringList({"COM3", "COM12"}));
    EXPECT_EQ(form->listBoxItemIndex(), -1);
    EXPECT_EQ(linesOf(form->MemoDebugOutput),
              QStringList({">COM Ports Scannen", "COM3 gefunden", "COM12 gefunden",
                           ">Scan abgeschlossen", ""}));
    EXPECT_TRUE(other_process::canLock(com3.slavePath())) << "every found port is closed again";
}

// The holder lives to the end of the test, so COM12 is locked during the whole scan. The rescan
// replaces the list instead of adding to it, and drops the selection made before.
TEST_F(FormLink, ButtonScanSkipsAPortHeldByAnotherProgram) {
    other_process::LockHolder holder(com12.slavePath());
    ASSERT_TRUE(holder.locked());
    form->setListBoxItemIndex(0);
    clearLogs();
    form->ButtonListSerPorts->click();
    EXPECT_EQ(form->listBoxTexts(), QStringList({"COM3"}));
    EXPECT_EQ(form->listBoxItemIndex(), -1) << "no selection after a scan";
    // The closing line has a space after the arrow here but none after the start-up scan, so the
    // two texts are not interchangeable.
    EXPECT_EQ(linesOf(form->MemoDebugOutput),
              QStringList({">COM Ports Scannen", "COM3 gefunden", "> Scan abgeschlossen", ""}));
}

TEST_F(FormLink, ConnectOpensConfiguresAndResets) {
    // Row 1 is COM12, so a connect that ignored the selection and took the first port would be
    // noticed.
    connectTo(1);
    ASSERT_TRUE(form->isConnected());
    EXPECT_EQ(linesOf(form->MemoDebugOutput),
              QStringList({"Versuche zu verbinden... COM12 ...", "COM12 geöffnet"}));
    EXPECT_EQ(form->ButtonConnectSerPort->text(), "TRENNEN");
    EXPECT_FALSE(form->ButtonListSerPorts->isEnabled());
    EXPECT_FALSE(form->ListBoxComPorts->isEnabled());
    EXPECT_EQ(form->StatusBar1->SimpleText(), "verbunden mit COM12");
    EXPECT_EQ(form->PageControl->currentWidget(), form->TabSheetFront);
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_EQ(form->Timer1->interval(), 400);
    // The waits in ms, in order. A failed connect leaves just the first two, so these come before
    // the outcome is known and the other three follow a successful opening.
    EXPECT_EQ(waits, std::vector<int>({500, 500, 1000, 40, 1000}));
    // The reset ran once: its two writes are on the line and in the raw pane.
    EXPECT_EQ(com12.read(4), "\"=1$");
    EXPECT_EQ(linesOf(form->MemoRawData), QStringList({"\"=", "1$"}));

    // The settings are read from the terminal itself, so they show what reached the device and not
    // what the form meant to set.
    const termios line = com12.lineSettings();
    EXPECT_EQ(cfgetospeed(&line), B19200);
    EXPECT_EQ(cfgetispeed(&line), B19200);
    // CSIZE is a mask of several bits, so the character size is compared as a whole instead of
    // tested as a flag.
    EXPECT_EQ(line.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_TRUE(line.c_cflag & CSTOPB) << "two stop bits";
    EXPECT_FALSE(line.c_cflag & PARENB);
    EXPECT_FALSE(line.c_cflag & CRTSCTS);
    // With these flags on, the line would swallow the flow control characters, cut the eighth bit
    // or translate carriage returns and line feeds in received data.
    EXPECT_FALSE(line.c_iflag & (IXON | IXOFF | ISTRIP | ICRNL | INLCR | IGNCR));
    // Canonical mode would hold received bytes back until a line end, and echo would send them
    // back to the track.
    EXPECT_FALSE(line.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(line.c_oflag & OPOST);
    EXPECT_FALSE(other_process::canLock(com12.slavePath())) << "held exclusively";
}

TEST_F(FormLink, FailedConnectChangesNothingButTheLog) {
    // The scan leaves COM5 out, so the list is set by hand to offer a port that cannot be opened.
    form->setListBoxItems({"COM3", "COM5", "COM12"});
    form->PageControl->setCurrentWidget(form->TabSheetSetup);
    connectTo(1);
    EXPECT_FALSE(form->isConnected());
    EXPECT_EQ(linesOf(form->MemoDebugOutput),
              QStringList({"Versuche zu verbinden... COM5 ...", "COM5 Verbindung fehlgeschlagen"}));
    EXPECT_EQ(form->ButtonConnectSerPort->text(), "verbinden");
    EXPECT_TRUE(form->ButtonListSerPorts->isEnabled());
    EXPECT_TRUE(form->ListBoxComPorts->isEnabled());
    EXPECT_EQ(form->StatusBar1->SimpleText(), "Nicht verbunden. Prüfe Setup...");
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_EQ(form->Timer1->interval(), 500);
    EXPECT_EQ(form->PageControl->currentWidget(), form->TabSheetSetup);
    // It stops after the two waits before opening, and the empty raw pane below shows that no
    // reset was sent.
    EXPECT_EQ(waits, std::vector<int>({500, 500}));
    EXPECT_EQ(form->MemoRawData->toPlainText(), "");
}

TEST_F(FormLink, ConnectFailsWhileAnotherProgramHoldsThePort) {
    // The lock is taken after the start-up scan, so COM3 is still on the list and the refusal
    // comes at the connect.
    other_process::LockHolder holder(com3.slavePath());
    ASSERT_TRUE(holder.locked());
    connectTo(0);
    EXPECT_FALSE(form->isConnected());
    EXPECT_EQ(linesOf(form->MemoDebugOutput).last(), "COM3 Verbindung fehlgeschlagen");
}

// The second click on the same button disconnects. Despite the logged text about clearing the
// list, the ports and the selection stay, so a further click can connect again.
TEST_F(FormLink, DisconnectKeepsTheListAndFreesThePort) {
    connectTo(0);
    ASSERT_TRUE(form->isConnected());
    clearLogs();
    form->ButtonConnectSerPort->click();
    EXPECT_FALSE(form->isConnected());
    EXPECT_EQ(linesOf(form->MemoDebugOutput),
              QStringList({"Lösche COM Port Liste...", "COM3 geschlossen."}));
    EXPECT_EQ(form->ButtonConnectSerPort->text(), "verbinden");
    EXPECT_TRUE(form->ButtonListSerPorts->isEnabled());
    EXPECT_TRUE(form->ListBoxComPorts->isEnabled());
    EXPECT_EQ(form->StatusBar1->SimpleText(), "Nicht verbunden. Prüfe Setup...");
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_EQ(form->listBoxTexts(), QStringList({"COM3", "COM12"}));
    EXPECT_EQ(form->listBoxItemIndex(), 0);
    EXPECT_TRUE(other_process::canLock(com3.slavePath())) << "free for another program at once";

    // The poll timer's own button now runs it at the link's interval.
    form->ButtonSendDebug->click();
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_EQ(form->Timer1->interval(), 400);
    // Calls the timer's handler directly, so no real time has to pass for a tick.
    form->Timer1Timer();
    EXPECT_EQ(form->MemoRawData->toPlainText(), "") << "no tick works without a link";
}

// Each round reads the four reset bytes, which empties the line for the next one and shows that
// the reset is sent on every connect, not just the first.
TEST_F(FormLink, ConnectAgainOnANewPortObject) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        connectTo(0);
        ASSERT_TRUE(form->isConnected());
        EXPECT_EQ(com3.read(4), "\"=1$");
        form->ButtonConnectSerPort->click();
        ASSERT_FALSE(form->isConnected());
    }
}

// Covers both directions of the button. After the start-up scan no row is selected, so the first
// click needs no preparation; later the selection is removed while connected.
TEST_F(FormLink, NothingHappensWithoutASelection) {
    clearLogs();
    form->ButtonConnectSerPort->click();
    EXPECT_EQ(form->MemoDebugOutput->toPlainText(), "");
    EXPECT_TRUE(waits.empty());

    connectTo(0);
    ASSERT_TRUE(form->isConnected());
    form->setListBoxItemIndex(-1);
    clearLogs();
    form->ButtonConnectSerPort->click();
    EXPECT_TRUE(form->isConnected()) << "no selection: no disconnect either";
    EXPECT_EQ(form->MemoDebugOutput->toPlainText(), "");
}

TEST_F(FormLink, SendDataOnlyWhileConnected) {
    form->SendData("\"?");
    EXPECT_EQ(form->MemoRawData->toPlainText(), "");
    EXPECT_EQ(com3.drain(), "");

    connectTo(0);
    // The connect has sent its reset; these bytes are taken off the line first, or they would
    // precede the ones under test.
    com3.drain();
    form->MemoRawData->clear();
    // The length is given because the data starts with a zero byte, at which a plain string would
    // end. The others are those a terminal might translate, take as flow control or cut to seven
    // bits.
    const QByteArray bytes("\x00\r\n\x11\x13\xff?", 7);
    form->SendData(bytes);
    EXPECT_EQ(com3.read(7), bytes) << "exactly the bytes, nothing added";
    EXPECT_EQ(linesOf(form->MemoRawData).size(), 1) << "echoed as one line";
}

// Closing the window takes a quieter way than the button: the timer stops and the port is free,
// but no line is logged and the status text stays.
TEST_F(FormLink, CloseWhileConnectedClosesThePortQuietly) {
    connectTo(0);
    clearLogs();
    form->close();
    EXPECT_FALSE(form->isConnected());
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_EQ(form->MemoDebugOutput->toPlainText(), "");
    EXPECT_EQ(form->StatusBar1->SimpleText(), "verbunden mit COM3") << "left alone";
    EXPECT_TRUE(other_process::canLock(com3.slavePath()));
}

TEST_F(FormLink, VanishedDeviceNeitherCrashesNorHangs) {
    connectTo(0);
    ASSERT_TRUE(form->isConnected());
    // Closing the master side hangs up the line, while the form still believes it is connected.
    com3.closeMaster(); // the adapter is pulled
    QElapsedTimer clock;
    clock.start();
    // Five ticks in a row on the dead line, with events processed in between so that queued
    // reactions get their turn. The limit of two seconds covers them all.
    for (int tick = 0; tick < 5; ++tick) {
        form->Timer1Timer();
        QCoreApplication::processEvents();
    }
    EXPECT_LT(clock.elapsed(), 2000) << "ticks do not block";
    form->MemoDebugOutput->clear();
    // The link has to come down in the usual way even though the device is gone.
    form->ButtonConnectSerPort->click();
    EXPECT_FALSE(form->isConnected());
    EXPECT_EQ(linesOf(form->MemoDebugOutput),
              QStringList({"Lösche COM Port Liste...", "COM3 geschlossen."}));
}

// Scans of their own, on windows whose names the tests map.
class FormScan : public FormFixture {
protected:
    // The row must exist, since QListWidget gives null for a row outside the list.
    QString toolTipOf(int row) const { return form->ListBoxComPorts->item(row)->toolTip(); }
};

// COM30 is the one mapped name, so it is found only if the scan runs that far. The connect
// afterwards shows that the listed entry can also be used.
TEST_F(FormScan, ScanTriesTheNamesUpToComThirty) {
    PseudoTerminal com30;
    ASSERT_TRUE(com30.valid());
    createForm({{"COM30", com30.slavePath()}});
    EXPECT_EQ(form->listBoxTexts(), QStringList({"COM30"}));
    EXPECT_EQ(linesOf(form->MemoDebugOutput),
              QStringList({">COM Ports Scannen", "COM30 gefunden", ">Scan abgeschlossen", ""}));
    EXPECT_EQ(toolTipOf(0).toStdString(), com30.slavePath());
    form->setListBoxItemIndex(0);
    form->ButtonConnectSerPort->click();
    ASSERT_TRUE(form->isConnected());
    EXPECT_EQ(com30.read(4), "\"=1$");
}

// COM4 and COM9 lead to the same terminal, one through a link. The lower number is listed although
// COM9 stands first in the map, so the scan's order decides and not the map's.
TEST_F(FormScan, OneDeviceIsListedUnderOneNameOnly) {
    PseudoTerminal track;
    PseudoTerminal other;
    ASSERT_TRUE(track.valid() && other.valid());
    // A stable name for the track's adapter, as /dev/serial/by-id gives one.
    const std::string byId = dir.filePath(QStringLiteral("by-id-track")).toStdString();
    // The link must exist before the form is created, because the start-up scan runs then.
    ASSERT_EQ(::symlink(track.slavePath().c_str(), byId.c_str()), 0);
    createForm({{"COM9", track.slavePath()}, {"COM4", byId}, {"COM12", other.slavePath()}});
    EXPECT_EQ(form->listBoxTexts(), QStringList({"COM4", "COM12"}));
    EXPECT_EQ(linesOf(form->MemoDebugOutput),
              QStringList({">COM Ports Scannen", "COM4 gefunden", "COM12 gefunden",
                           ">Scan abgeschlossen", ""}));
    EXPECT_EQ(toolTipOf(0).toStdString(), byId) << "the device as the user named it";
    EXPECT_EQ(toolTipOf(1).toStdString(), other.slavePath());

    // A list restored from an earlier run may still offer the other name.
    form->setListBoxItems({"COM4", "COM9", "COM12"});
    // Row 1 of the restored list is COM9, the name the scan left out.
    form->setListBoxItemIndex(1);
    form->MemoDebugOutput->clear();
    form->ButtonConnectSerPort->click();
    // No other program holds the terminal here, yet the connect under the second name is refused,
    // just as the scan did not list it.
    EXPECT_FALSE(form->isConnected());
    EXPECT_EQ(linesOf(form->MemoDebugOutput).last(), "COM9 Verbindung fehlgeschlagen");
}

} // namespace

OVALIS_QT_TEST_MAIN
