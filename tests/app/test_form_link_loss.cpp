// A link whose device goes away while the race runs, and the port seam of
// the window: through the real window and the real port layer, with
// pseudo-terminals standing in for the track's USB adapter and a stable
// name (as /dev/serial/by-id gives one) that goes and comes with it.
#include "BlockSerial.h"
#include "FormFixture.h"
#include "LabeledEdit.h"
#include "OtherProcess.h"
#include "PluggableAdapter.h"
#include "PseudoTerminal.h"
#include "RawText.h"
#include "SimpleStatusBar.h"
#include "sim/wire.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <cerrno>

namespace {

// The bytes come from the simulator's own encoder, so a test names only a car and a time and
// spells out no frame by hand.
QByteArray telegram(unsigned car, std::int32_t time) {
    return QByteArray::fromStdString(sim::EncodePassage({car, time}));
}

// The whole line the debug pane gets for one passage, raw bytes first; for car 1 at 17500 it ends
// in " Auto: 1 Zeit: 17500". The time is printed as sent, in milliseconds.
QString passageLine(unsigned car, std::int32_t time) {
    return rawLine(telegram(car, time)) + " Auto: " + QString::number(car) +
           " Zeit: " + QString::number(time);
}

// What the racer sees of the race: the front panel and the car table.
struct RaceView {
    QStringList fields;
    // Indexed by car number, so timing::LastCar must stay below 9. Entries that raceView() does
    // not fill keep their zero and compare equal.
    std::array<int, 9> laps{};
    bool operator==(const RaceView&) const = default;
};

// A form connected to COM7 with a race under way, on an adapter that can be pulled and plugged in
// again. Its members are public because the functions in the Loss table, which stand outside the
// class, reach for pull(), plugIn(), device and link.
class LinkLoss : public FormFixture, public PluggableAdapter {
public:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(makeLink(dir.path()));
        ASSERT_NO_FATAL_FAILURE(plugIn());
        // The form gets the path of the link, not that of the terminal behind it. That lets a
        // later plugIn() put a new terminal behind the same name, where the form can find it.
        createForm({{"COM7", link->path()}});
        ASSERT_EQ(form->listBoxTexts(), QStringList({"COM7"}));
        form->setListBoxItemIndex(0);
        form->ButtonConnectSerPort->click();
        ASSERT_TRUE(form->isConnected());
        // Ticks are driven by hand, one at a time.
        form->Timer1->stop();
        // Takes the reset that connecting sends off the wire, so that the next read in passage()
        // starts at a poll.
        ASSERT_EQ(device->read(4), "\"=1$");
        // Three passages of car 1: laps of 7.5 s on the panel.
        passage(1, 10000);
        passage(1, 17500);
        passage(1, 25000);
        // The count stands at -1 until the first passage makes it 0, so three passages give 2
        // laps. Both laps last 7500 ms (17500 - 10000 and 25000 - 17500), hence the best time of
        // 7.5.
        ASSERT_EQ(form->cars()[1].LapCount, 2);
        ASSERT_EQ(form->ledt1TimeBest->text(), "7.5");
    }

    void tick() {
        form->Timer1Timer();
        // Qt's own notifiers see the line between ticks, as in the running
        // program.
        QCoreApplication::processEvents();
        // A second round, because handling one event can queue another.
        QCoreApplication::processEvents();
    }

    // The unit reports a passage at the next poll.
    void passage(unsigned car, std::int32_t time) {
        // The reply is written before the tick, since the same tick sends the poll and is expected
        // to log the passage.
        ASSERT_TRUE(device->write(telegram(car, time)));
        tick();
        // Consumes the one poll of this tick, so a later drain() shows just the traffic that came
        // after it.
        ASSERT_EQ(device->read(2), "\"?");
        ASSERT_EQ(linesOf(form->MemoDebugOutput).last(), passageLine(car, time));
    }

    RaceView raceView() const {
        RaceView view;
        for (const LabeledEdit* edit : {form->ledt1Time, form->ledt1TimeBest, form->ledt1Laps,
                                        form->ledt2Time, form->ledt2TimeBest, form->ledt2Laps})
            view.fields << edit->text();
        view.fields << form->lblFastestLap->text() << form->lblFastestLapDriver->text();
        for (int car = timing::FirstCar; car <= timing::LastCar; ++car)
            view.laps[car] = form->cars()[car].LapCount;
        return view;
    }

    // Empties both panes, so that a test can compare their whole text with what happened since.
    void clearLogs() {
        form->MemoDebugOutput->clear();
        form->MemoRawData->clear();
    }

    std::unique_ptr<PseudoTerminal> keep; // an old device still plugged in
};

// The ways a racer's adapter goes away.
struct Loss {
    const char* what;
    // A plain function pointer: the lambdas in the table capture nothing and get the running
    // fixture as their argument.
    void (*make)(LinkLoss&);
    bool deviceThere; // a device is at the name again at once
};

class LinkLossWays : public LinkLoss, public ::testing::WithParamInterface<Loss> {};

// One tick must report the loss and leave the race alone. After that the ways part: with a device
// at the name the next tick reconnects, without one the form stays lost and silent.
TEST_P(LinkLossWays, IsShownAtTheNextTickAndTheRaceKept) {
    const RaceView before = raceView();
    clearLogs();
    GetParam().make(*this);
    tick();
    EXPECT_EQ(linesOf(form->MemoDebugOutput), QStringList({"COM7 Verbindung verloren"}));
    EXPECT_EQ(form->StatusBar1->SimpleText(), "Verbindung zu COM7 verloren, warte auf Gerät...");
    EXPECT_EQ(form->MemoRawData->toPlainText(), "") << "no poll went out";
    // Lost and connected hold at the same time: the form keeps the connection as the user's wish
    // and goes on trying, so the button still offers to disconnect and the port list stays locked.
    EXPECT_TRUE(form->isLinkLost());
    EXPECT_TRUE(form->isConnected()) << "only the user disconnects";
    EXPECT_EQ(form->ButtonConnectSerPort->text(), "TRENNEN");
    EXPECT_FALSE(form->ButtonListSerPorts->isEnabled());
    EXPECT_EQ(raceView(), before);

    // Reopening takes a tick of its own. The single line expected above already shows that the
    // tick which finds the loss does not reconnect as well.
    if (GetParam().deviceThere) {
        tick();
        EXPECT_EQ(linesOf(form->MemoDebugOutput).last(), "COM7 wieder verbunden");
        EXPECT_FALSE(form->isLinkLost());
        return;
    }
    // Quiet while gone: no line in either pane, whatever the ticks try.
    for (int n = 0; n < 5; ++n)
        tick();
    EXPECT_EQ(linesOf(form->MemoDebugOutput), QStringList({"COM7 Verbindung verloren"}));
    EXPECT_EQ(form->MemoRawData->toPlainText(), "");
    EXPECT_TRUE(form->isLinkLost());
}

INSTANTIATE_TEST_SUITE_P(Ways, LinkLossWays,
                         ::testing::Values(Loss{"pulled: the terminal hangs up and its name goes",
                                                [](LinkLoss& t) { t.pull(); }, false},
                                           Loss{"hung up, its name still there",
                                                [](LinkLoss& t) { t.device->closeMaster(); },
                                                false},
                                           Loss{"its name gone, the terminal still up",
                                                [](LinkLoss& t) { t.link->remove(); }, false},
                                           Loss{"its name leads to another device already",
                                                [](LinkLoss& t) {
                                                    // The old terminal is moved aside rather than
                                                    // destroyed, so nothing hangs up and the changed
                                                    // target of the name is the one sign of the loss.
                                                    // plugIn() then provides the new device.
                                                    t.keep = std::move(t.device);
                                                    t.plugIn();
                                                },
                                                true}),
                         [](const auto& info) { return "way" + std::to_string(info.index); });

// Follows a whole recovery: one tick opens the new device without writing to it, the next one
// polls and picks up a passage that was already waiting, and the lap count runs on from its old
// value.
TEST_F(LinkLoss, ComesBackWithoutAResetAndTheRaceGoesOn) {
    pull();
    tick();
    ASSERT_TRUE(form->isLinkLost());
    const RaceView before = raceView();
    ASSERT_NO_FATAL_FAILURE(plugIn());
    // Kept by the unit while the cable was out; nothing may purge it.
    ASSERT_TRUE(device->write(telegram(1, 40000)));
    clearLogs();

    tick(); // opens the device again, and polls from the next tick on
    EXPECT_EQ(linesOf(form->MemoDebugOutput), QStringList({"COM7 wieder verbunden"}));
    EXPECT_EQ(form->StatusBar1->SimpleText(), "verbunden mit COM7");
    EXPECT_FALSE(form->isLinkLost());
    EXPECT_EQ(form->MemoRawData->toPlainText(), "");
    EXPECT_EQ(device->drain(), "") << "no reset, no poll on the tick that opens";
    EXPECT_EQ(raceView(), before) << "nothing cleared";
    EXPECT_FALSE(other_process::canLock(device->slavePath())) << "held exclusively again";
    // A fresh terminal starts in line mode with settings of its own, so these values show that
    // reopening applied the port's settings again.
    const termios line = device->lineSettings();
    EXPECT_EQ(cfgetospeed(&line), B19200);
    EXPECT_TRUE(line.c_cflag & CSTOPB);
    EXPECT_FALSE(line.c_lflag & ICANON);

    tick();
    EXPECT_EQ(device->read(2), "\"?");
    EXPECT_EQ(linesOf(form->MemoRawData), QStringList({"\"?", rawLine(telegram(1, 40000))}));
    EXPECT_EQ(linesOf(form->MemoDebugOutput).last(), passageLine(1, 40000));
    // 2 laps before the gap, and the waiting passage makes 3. Its lap runs from 25000 to 40000,
    // which is the 15 seconds checked next, and the best time stays at 7.5.
    EXPECT_EQ(form->cars()[1].LapCount, 3) << "counting on where it stopped";
    EXPECT_EQ(form->ledt1Time->text(), "15") << "the lap over the gap is long: the truth";
    EXPECT_EQ(form->ledt1TimeBest->text(), "7.5");

    passage(1, 47000);
    EXPECT_EQ(form->cars()[1].LapCount, 4);
    EXPECT_EQ(device->drain(), "") << "only polls on the wire, never a reset";
}

// A reply that Qt has already buffered outlives the device. The tick logs the loss first and the
// buffered passage after it, and sends no poll.
TEST_F(LinkLoss, RepliesThatArrivedBeforeTheLossAreStillRecorded) {
    ASSERT_TRUE(device->write(telegram(2, 30000)));
    // Must run before pull(): it moves the bytes from the terminal into Qt's buffer, where the
    // hang-up cannot take them away.
    QCoreApplication::processEvents(); // Qt takes the reply in
    pull();
    clearLogs();
    tick();
    EXPECT_EQ(linesOf(form->MemoDebugOutput),
              QStringList({"COM7 Verbindung verloren", passageLine(2, 30000)}));
    EXPECT_EQ(linesOf(form->MemoRawData), QStringList({rawLine(telegram(2, 30000))}))
        << "the reply read, no poll sent";
    // Car 2 has not passed before, so this passage lifts its count from -1 to 0 and completes no
    // lap.
    EXPECT_EQ(form->cars()[2].LapCount, 0) << "its first passage";
}

TEST_F(LinkLoss, AFailedTryLogsNothingAndTheNextOneMayWork) {
    pull();
    tick();
    ASSERT_NO_FATAL_FAILURE(plugIn());
    {
        // The holder lives until the end of this block. Its lock makes the three tries inside
        // fail, and once it is gone the tick after the block can open the device.
        other_process::LockHolder holder(device->slavePath());
        ASSERT_TRUE(holder.locked());
        clearLogs();
        for (int n = 0; n < 3; ++n)
            tick();
        EXPECT_EQ(form->MemoDebugOutput->toPlainText(), "") << "held by another program";
        EXPECT_TRUE(form->isLinkLost());
    }
    tick();
    EXPECT_EQ(linesOf(form->MemoDebugOutput), QStringList({"COM7 wieder verbunden"}));
}

TEST_F(LinkLoss, TheResetButtonWaitsForTheLink) {
    pull();
    tick();
    const RaceView before = raceView();
    clearLogs();
    // With the link lost the click must change neither the panel nor the counts, and must send
    // nothing.
    form->btnLapReset->click();
    EXPECT_EQ(raceView(), before) << "a reset the unit cannot get would part the two clocks";
    EXPECT_EQ(form->MemoRawData->toPlainText(), "");
    EXPECT_TRUE(waits.empty() || waits.back() != 40);
}

TEST_F(LinkLoss, DisconnectWhileLostIsTheOrdinaryDisconnect) {
    pull();
    tick();
    // No tick follows, so the form still counts the link as lost although the device is there
    // again.
    ASSERT_NO_FATAL_FAILURE(plugIn()); // back, but not yet taken up again
    clearLogs();
    form->ButtonConnectSerPort->click();
    EXPECT_FALSE(form->isConnected());
    EXPECT_FALSE(form->isLinkLost());
    EXPECT_EQ(linesOf(form->MemoDebugOutput),
              QStringList({"Lösche COM Port Liste...", "COM7 geschlossen."}));
    EXPECT_EQ(form->ButtonConnectSerPort->text(), "verbinden");
    EXPECT_TRUE(form->ButtonListSerPorts->isEnabled());
    EXPECT_TRUE(form->ListBoxComPorts->isEnabled());
    EXPECT_EQ(form->StatusBar1->SimpleText(), "Nicht verbunden. Prüfe Setup...");
    EXPECT_FALSE(form->Timer1->isActive());
    // The handler is called by hand although the timer is stopped, to show that a disconnected
    // form does not take the device up again.
    tick();
    EXPECT_TRUE(other_process::canLock(device->slavePath())) << "the device was left alone";
    EXPECT_EQ(device->drain(), "");

    form->ButtonConnectSerPort->click();
    ASSERT_TRUE(form->isConnected());
    EXPECT_EQ(device->read(4), "\"=1$") << "a new connect resets as always";
    // An ordinary connect clears the race back to -1, the state before a first passage, where a
    // recovered link keeps the counts.
    EXPECT_EQ(form->cars()[1].LapCount, -1);
}

// Closing the window while the link is lost, and on the tick it came back.
struct CloseCase {
    const char* what;
    // True plugs the adapter in and ticks once before closing, so the window closes with a
    // reopened port.
    bool back;
};

class CloseWhileRecovering : public LinkLoss, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseWhileRecovering, ClosesAtOnceAndKeepsTheSession) {
    pull();
    tick();
    if (GetParam().back) {
        ASSERT_NO_FATAL_FAILURE(plugIn());
        tick();
        ASSERT_FALSE(form->isLinkLost());
    }
    // Typed in after the loss, so finding the name in the file proves that closing wrote the
    // session then.
    form->ledt1DriverName->setText("Anna");
    clearLogs();
    form->close();
    EXPECT_FALSE(form->isConnected());
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_EQ(form->MemoDebugOutput->toPlainText(), "");
    QFile ini(dir.filePath("ovalis.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly)) << "the session was saved";
    EXPECT_TRUE(ini.readAll().contains("Anna"));
    // After pull() there is no device to ask; in the "back again" case plugIn() has made one, and
    // closing must have released it.
    if (device) {
        EXPECT_TRUE(other_process::canLock(device->slavePath()));
    }
}

INSTANTIATE_TEST_SUITE_P(States, CloseWhileRecovering,
                         ::testing::Values(CloseCase{"lost", false}, CloseCase{"back again", true}),
                         [](const auto& info) {
                             // Test names may hold no spaces, so "back again" cannot be used as it
                             // stands.
                             return std::string(info.param.what) == "lost" ? "Lost" : "BackAgain";
                         });

// Port objects that show what a pseudo-terminal cannot: a port refusing the
// line settings, and the modem lines.
class RefusingPort : public BlockSerial {
public:
    using BlockSerial::BlockSerial;

protected:
    // Any settings are refused with an error number, so opening gets as far as this step and fails
    // there.
    int applyLineSettings(const LineSettings&) override { return EINVAL; }
};

struct LineChange {
    BlockSerial::ModemLine line;
    bool on;
    bool operator==(const LineChange&) const = default;
};

class RecordingPort : public BlockSerial {
public:
    // The list belongs to the test; the port just appends to it, so it has to exist whenever a
    // line is switched.
    RecordingPort(const PortNames& names, std::vector<LineChange>* changes)
        : BlockSerial(names), m_changes(changes) {}

protected:
    // Notes the request before passing it on, so the list shows what was asked for and in which
    // order, whether or not the terminal can do it.
    bool setModemLine(ModemLine line, bool on) override {
        m_changes->push_back({line, on});
        return BlockSerial::setModemLine(line, on);
    }

private:
    std::vector<LineChange>* m_changes;
};

constexpr auto RTS = BlockSerial::ModemLine::RequestToSend;
constexpr auto DTR = BlockSerial::ModemLine::DataTerminalReady;

class PortSeam : public FormFixture {
protected:
    PseudoTerminal com3;
};

TEST_F(PortSeam, APortRefusingTheLineSettingsDoesNotConnect) {
    ASSERT_TRUE(com3.valid());
    FormEnvironment env = environment({{"COM3", com3.slavePath()}});
    // The factory has to be in place before the form is built, because the constructor already
    // scans the ports with it.
    env.makePort = [](const PortNames& names) { return std::make_unique<RefusingPort>(names); };
    form = std::make_unique<TForm1>(env);
    ASSERT_EQ(form->listBoxTexts(), QStringList({"COM3"})) << "the scan sets no line";
    form->setListBoxItemIndex(0);
    // Drops what the scan wrote, leaving the lines of the connect attempt alone to compare.
    form->MemoDebugOutput->clear();
    form->ButtonConnectSerPort->click();
    EXPECT_FALSE(form->isConnected());
    EXPECT_EQ(linesOf(form->MemoDebugOutput),
              QStringList({"Versuche zu verbinden... COM3 ...", "COM3 Verbindung fehlgeschlagen"}));
    EXPECT_EQ(form->ButtonConnectSerPort->text(), "verbinden");
    EXPECT_TRUE(other_process::canLock(com3.slavePath())) << "closed again";
    EXPECT_EQ(com3.drain(), "") << "no reset";
}

TEST_F(PortSeam, ModemLinesAreOnExactlyWhileAPortIsOpen) {
    ASSERT_TRUE(com3.valid());
    std::vector<LineChange> changes;
    FormEnvironment env = environment({{"COM3", com3.slavePath()}});
    // Captured by reference, so the port of the scan and the port of the later connect write into
    // one list.
    env.makePort = [&changes](const PortNames& names) {
        return std::make_unique<RecordingPort>(names, &changes);
    };
    form = std::make_unique<TForm1>(env);
    // One open and one close of the single port in the scan: four changes, in this order.
    const std::vector<LineChange> onThenOff{{RTS, true}, {DTR, true}, {RTS, false}, {DTR, false}};
    EXPECT_EQ(changes, onThenOff) << "the scan: RTS then DTR on, then both off on closing";

    changes.clear();
    form->setListBoxItemIndex(0);
    form->ButtonConnectSerPort->click();
    ASSERT_TRUE(form->isConnected());
    EXPECT_EQ(changes, std::vector<LineChange>({{RTS, true}, {DTR, true}}));

    // Cleared between the steps, so that connecting must show just the two lines going on and
    // disconnecting just the two going off.
    changes.clear();
    form->ButtonConnectSerPort->click();
    EXPECT_EQ(changes, std::vector<LineChange>({{RTS, false}, {DTR, false}}));
}

} // namespace

OVALIS_QT_TEST_MAIN
