// A link whose device goes away while the race runs, and the port seam of
// the window: through the real window and the real port layer, with
// pseudo-terminals standing in for the track's USB adapter and a stable
// name (as /dev/serial/by-id gives one) that goes and comes with it.
#include "serial/BlockSerial.h"
#include "serial/ControlUnitLine.h"
#include "support/FakeDeviceTree.h"
#include "support/FormFixture.h"
#include "support/OtherProcess.h"
#include "support/PluggableAdapter.h"
#include "support/PseudoTerminal.h"
#include "window/widgets/LabeledEdit.h"
#include "window/widgets/RawText.h"
#include "window/widgets/SimpleStatusBar.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <cerrno>
#include <filesystem>
#include <vector>

namespace {

// Builds the text the debug pane is expected to show for one passage. The raw part comes from the
// same telegramFor() that passage() writes to the terminal, so car 1 at 40000 gives the raw line
// followed by " Auto: 1 Zeit: 40000".
QString passageLine(unsigned car, std::int32_t time) {
    return rawLine(telegramFor(car, time)) + " Auto: " + QString::number(car) +
           " Zeit: " + QString::number(time);
}

// Counts the race records written so far. A folder that does not exist yet gives 0 instead of an
// exception, because directory_iterator is reached only once is_directory() holds.
std::size_t csvFilesIn(const QString& folder) {
    std::size_t count = 0;
    const std::filesystem::path path = folder.toStdString();
    // The folder check has to come first: directory_iterator throws when the path is missing. The
    // comparison below adds 1 for a .csv entry and 0 for another one.
    if (std::filesystem::is_directory(path))
        for (const auto& entry : std::filesystem::directory_iterator(path))
            count += entry.path().extension() == ".csv";
    return count;
}

// The line settings the window gives each port object, and a switch that
// has the port refuse them, as an adapter with a failing driver does.
struct LineSettingsLog {
    std::vector<BlockSerial::LineSettings> applied;
    bool refuse = false;
};

// A real port with one step overridden, so opening, locking, reading and writing still go through
// BlockSerial to the pseudo-terminal. The port objects of a test share one log, which is why tests
// clear it before the step they want to count.
class LoggingPort : public BlockSerial {
public:
    LoggingPort(const PortNames& names, LineSettingsLog* log) : BlockSerial(names), log_(log) {}

protected:
    int applyLineSettings(const LineSettings& settings) override {
        // Recorded before the refusal is decided, so that a refused try still leaves an entry.
        // That is how a test tells "the device opened and the settings failed" from "the device
        // was never opened".
        log_->applied.push_back(settings);
        return log_->refuse ? EINVAL : BlockSerial::applyLineSettings(settings);
    }

private:
    // Not owned. It points at the fixture's settings, so a test can flip refuse between two ticks
    // and the next port object obeys it.
    LineSettingsLog* log_;
};

// What the racer sees of the race: the front panel and the car table.
struct RaceView {
    QStringList fields;
    // Indexed by car number, so the size must stay above timing::LastCar. Slots outside
    // FirstCar..LastCar keep their 0 in both views and do not disturb the comparison.
    std::array<int, 9> laps{};
    bool operator==(const RaceView&) const = default;
};

// Starts a test with COM7 connected and a race of two laps under way. Tests then take the device
// away and bring it back with pull() and plugIn(), and step the window with tick(); the logs are
// cleared in between so that they show just the step under test.
class LinkLoss : public FormFixture, public PluggableAdapter {
public:
    // The order matters: the adapter must be plugged in before the window is made, since the
    // window's scan has to find COM7. The environment maps COM7 to the link and not to the
    // terminal's own path, so the name can later lead to a terminal with another number.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(makeLink(dir.path()));
        ASSERT_NO_FATAL_FAILURE(plugIn());
        FormEnvironment env = environment({{"COM7", link->path()}});
        env.recordFolder = records().toStdString();
        // No time passes in this hook; it notes the length and hands control to the test. The
        // entry is pushed before the callback runs, so the index passed is that of the current
        // wait, the first one being 0.
        env.wait = [this](int ms) {
            waits.push_back(ms);
            if (duringWait)
                duringWait(int(waits.size()) - 1, ms);
        };
        // Called for new port objects, at a reconnect too. They share the settings log and look
        // devices up under the fake tree's root, so what describe wrote there is what the window
        // learns about the device.
        env.makePort = [this](const PortNames& names) {
            auto port = std::make_unique<LoggingPort>(names, &settings);
            port->setSystemRoot(tree.root());
            takeUpAtFirstTry(*port);
            return port;
        };
        form = std::make_unique<TForm1>(std::move(env));
        ASSERT_EQ(form->listBoxTexts(), QStringList({"COM7"}));
        form->setListBoxItemIndex(0);
        form->ButtonConnectSerPort->click();
        ASSERT_TRUE(form->isConnected());
        // Ticks are driven by hand, one at a time.
        form->Timer1->stop();
        // The four bytes are the reset sent by the connect. Taking them off the wire here lets
        // later drain() checks prove that no further reset went out.
        ASSERT_EQ(device->read(4), "\"=1$");
        // Three passages of car 1: laps of 7.5 s on the panel.
        passage(1, 10000);
        passage(1, 17500);
        passage(1, 25000);
        // LapCount is -1 after a reset and 0 after a car's first passage, so three passages make
        // two laps: 17500 - 10000 and 25000 - 17500, both 7500 ms and shown as "7.5".
        ASSERT_EQ(form->cars()[1].LapCount, 2);
        ASSERT_EQ(form->ledt1TimeBest->text(), "7.5");
    }

    // The adapter plugged in, described in the device tree as the case
    // wants it.
    void plugIn() {
        // The base creates the device first, because describe needs its slave path. Both have to
        // be done before the next tick, or the window would look at a terminal whose description
        // is still missing.
        ASSERT_NO_FATAL_FAILURE(PluggableAdapter::plugIn());
        if (describe) {
            ASSERT_TRUE(describe(tree, device->slavePath(), plugs));
        }
        // Raised after describe has seen the old value, so the plug at the connect is number 0 and
        // the first replug is number 1. Cases that swap devices rely on this to tell the two
        // apart.
        ++plugs;
    }

    // The tree entry goes first because its path is read from device, which the base's pull()
    // takes away.
    void pull() {
        tree.unplug(device->slavePath());
        PluggableAdapter::pull();
    }

    // Runs the handler directly, so it works while Timer1 is stopped, and also after a disconnect,
    // where a test checks that a stray tick does nothing. The events processed afterwards let the
    // window receive what arrived on the line.
    void tick() {
        form->Timer1Timer();
        // Qt's own notifiers see the line between ticks, as in the running
        // program.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // The unit reports a passage at the next poll.
    void passage(unsigned car, std::int32_t time) {
        // Written before the tick, so the telegram is already waiting when the tick polls. Reading
        // the two poll bytes afterwards leaves the wire empty, and a reset sent by mistake would
        // show up in this read or in the next drain().
        ASSERT_TRUE(device->write(telegramFor(car, time)));
        tick();
        ASSERT_EQ(device->read(2), "\"?");
        ASSERT_EQ(linesOf(form->MemoDebugOutput).last(), passageLine(car, time));
    }

    // Takes a copy of the panel texts and lap counts, so a view from before a loss can be compared
    // as a whole with one from after it. A reset would show at once, since it sets car 1's count
    // from 2 back to -1.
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

    void clearLogs() {
        form->MemoDebugOutput->clear();
        form->MemoRawData->clear();
    }

    QString records() const { return dir.filePath("races"); }

    // Holding the old terminal here keeps its master side open, so it does not hang up when a new
    // one takes over the name.
    std::unique_ptr<PseudoTerminal> keep; // an old device still plugged in
    LineSettingsLog settings;
    // What the system says about each device plugged in (0: the track at
    // the connect); nothing: a pseudo-terminal, as the simulator gives.
    FakeDeviceTree tree{dir.filePath("system")};
    // Has to be set before LinkLoss::SetUp() runs, as the first plugIn() happens in there. It is a
    // plain function pointer, so the lambdas given to it cannot capture; they get the tree, the
    // path and the plug number as arguments, and return false to fail the test.
    bool (*describe)(FakeDeviceTree&, const std::string& slavePath, int plug) = nullptr;
    int plugs = 0;
    // Called in the window's blocking waits, with the wait's index since
    // the window was made and its length.
    std::function<void(int index, int ms)> duringWait;
};

// The ways a racer's adapter goes away.
struct Loss {
    const char* what;
    void (*make)(LinkLoss&);
    // Decides which half of the test runs after the loss was noticed: true expects the link back
    // at the following tick, false expects it to stay lost.
    bool deviceThere; // a device is at the name again at once
};

class LinkLossWays : public LinkLoss, public ::testing::WithParamInterface<Loss> {};

// Four different signs of a loss must lead to the same result in one tick: one line in the log,
// one status text, no poll and an unchanged race. The link counts as lost while the window still
// counts as connected.
TEST_P(LinkLossWays, IsShownAtTheNextTickAndTheRaceKept) {
    const RaceView before = raceView();
    clearLogs();
    GetParam().make(*this);
    tick();
    EXPECT_EQ(linesOf(form->MemoDebugOutput), QStringList({"COM7 Verbindung verloren"}));
    EXPECT_EQ(form->StatusBar1->SimpleText(), "Verbindung zu COM7 verloren, warte auf Gerät...");
    EXPECT_EQ(form->MemoRawData->toPlainText(), "") << "no poll went out";
    EXPECT_TRUE(form->isLinkLost());
    EXPECT_TRUE(form->isConnected()) << "only the user disconnects";
    EXPECT_EQ(form->ButtonConnectSerPort->text(), "TRENNEN");
    EXPECT_FALSE(form->ButtonListSerPorts->isEnabled());
    EXPECT_EQ(raceView(), before);

    if (GetParam().deviceThere) {
        // The tick that notices the loss does not reconnect as well, even with a device already at
        // the name. The loss is therefore reported once before the next tick takes the device up.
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

// The tests are named by index because the descriptions contain spaces and punctuation, which
// GoogleTest does not allow in a name.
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
                                                    // The old terminal is moved away but stays open, so
                                                    // there is no hang-up to notice. The loss can be
                                                    // seen only from the name now leading to a different
                                                    // device.
                                                    t.keep = std::move(t.device);
                                                    t.plugIn();
                                                },
                                                true}),
                         [](const auto& info) { return "way" + std::to_string(info.index); });

// One tick has to do the whole recovery: open the device, lock it, set up the line, poll and
// deliver the waiting passage. It must do so without the reset that an ordinary connect sends, as
// that would restart the unit's clock and cost the race.
TEST_F(LinkLoss, ComesBackWithoutAResetAndTheRaceGoesOn) {
    pull();
    tick();
    ASSERT_TRUE(form->isLinkLost());
    const RaceView before = raceView();
    ASSERT_NO_FATAL_FAILURE(plugIn());
    // Kept by the unit while the cable was out; nothing may purge it.
    ASSERT_TRUE(device->write(telegramFor(1, 40000)));
    clearLogs();

    // Drops the entries made by the connect in SetUp(), so that exactly one TrackLine entry proves
    // the reopened port was set up once.
    settings.applied.clear();
    tick(); // opens the device again and polls at once
    EXPECT_EQ(linesOf(form->MemoDebugOutput),
              QStringList({"COM7 wieder verbunden", passageLine(1, 40000)}));
    EXPECT_EQ(form->StatusBar1->SimpleText(), "verbunden mit COM7");
    EXPECT_FALSE(form->isLinkLost());
    EXPECT_EQ(settings.applied, std::vector<BlockSerial::LineSettings>({TrackLine}))
        << "the line set up as at the connect";
    EXPECT_EQ(device->read(2), "\"?") << "a link up for one tick still delivers a passage";
    EXPECT_EQ(linesOf(form->MemoRawData), QStringList({"\"?", rawLine(telegramFor(1, 40000))}));
    // The poll has just been read, so an empty wire means that no reset followed it.
    EXPECT_EQ(device->drain(), "") << "no reset";
    EXPECT_EQ(form->cars()[1].LapCount, 3) << "counting on where it stopped";
    // 40000 - 25000 = 15000 ms, shown as "15". It counts as a lap but does not beat the best time,
    // which stays at 7.5 s.
    EXPECT_EQ(form->ledt1Time->text(), "15") << "the lap over the gap is long: the truth";
    EXPECT_EQ(form->ledt1TimeBest->text(), "7.5");
    EXPECT_FALSE(other_process::canLock(device->slavePath())) << "held exclusively again";
    // Read from the terminal itself and not from the log, so this shows the settings took effect:
    // 19200 baud, two stop bits, and no line-wise input, which would hold back telegrams until a
    // newline came.
    const termios line = device->lineSettings();
    EXPECT_EQ(cfgetospeed(&line), B19200);
    EXPECT_TRUE(line.c_cflag & CSTOPB);
    EXPECT_FALSE(line.c_lflag & ICANON);

    passage(1, 47000);
    EXPECT_EQ(form->cars()[1].LapCount, 4);
    EXPECT_EQ(device->drain(), "") << "only polls on the wire, never a reset";
    EXPECT_EQ(csvFilesIn(records()), 1u) << "one race, one file";
}

// A pseudo-terminal has nothing that tells one from another, so any at the
// name is taken back, under another number too; the unit behind it may be
// another one, its clock behind the race's. Its first passage is no lap:
// never shown or recorded as one, and the next lap is timed from it.
TEST_F(LinkLoss, AnotherTerminalIsTakenBackAndItsUnitsEarlierClockMakesNoLap) {
    const std::string before = device->slavePath();
    pull();
    tick();
    ASSERT_TRUE(form->isLinkLost());
    ASSERT_NO_FATAL_FAILURE(plugIn());
    // Terminals given the old number again are kept, so that the next gets
    // another one (other programs take and free numbers meanwhile).
    std::vector<std::unique_ptr<PseudoTerminal>> sameNumber;
    // At most eight terminals are set aside, so the loop ends even if the old number keeps coming
    // back; the check after it then stops the test. No tick runs in the loop, so the window sees
    // just the last terminal.
    while (device->slavePath() == before && sameNumber.size() < 8) {
        sameNumber.push_back(std::move(device));
        ASSERT_NO_FATAL_FAILURE(plugIn());
    }
    ASSERT_NE(device->slavePath(), before);
    ASSERT_NO_FATAL_FAILURE(passage(1, 3000)); // 22 s behind the last passage
    EXPECT_FALSE(form->isLinkLost()) << "taken back as the same device";
    EXPECT_EQ(form->cars()[1].LapCount, 2) << "no lap";
    EXPECT_EQ(form->ledt1Time->text(), "7.5") << "the last lap stays shown";
    EXPECT_EQ(form->ledt1Laps->text(), "2");
    EXPECT_EQ(form->ledt1TimeBest->text(), "7.5");
    // 10200 - 3000 = 7200 ms. Measured from the last passage before the loss, the time would have
    // been 10200 - 25000, which is negative; so the passage at 3000 must have become the new
    // starting point though it was no lap.
    ASSERT_NO_FATAL_FAILURE(passage(1, 10200));
    EXPECT_EQ(form->cars()[1].LapCount, 3);
    EXPECT_EQ(form->ledt1Time->text(), "7.2") << "timed from the passage that was no lap";
    EXPECT_EQ(form->ledt1TimeBest->text(), "7.2");

    // The record writes on a thread of its own: the file once it has caught up.
    ASSERT_TRUE(form->recordCaughtUp(std::chrono::seconds(5)))
        << "the race record did not catch up within 5 s";
    const QDir folder(records());
    const QStringList files = folder.entryList({QStringLiteral("*.csv")});
    ASSERT_EQ(files.size(), 1);
    QFile file(folder.filePath(files.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList rows = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    // Splitting at the line ends leaves an empty string after the last one, which would otherwise
    // be counted as a row.
    rows.removeAll(QString());
    // Four rows are the three passages from SetUp() and the one at 10200. The passage at 3000 was
    // dropped and has no row.
    ASSERT_EQ(rows.size(), 1 + 4) << "the header and four passages: "
                                  << rows.join(" | ").toStdString();
    // The row ends with the passage time 10200, the lap of 7200 ms, lap count 3 and again 7200,
    // now also the best time.
    EXPECT_TRUE(rows.last().endsWith(QStringLiteral(",10200,7200,3,7200")))
        << rows.last().toStdString();
    // The commas on both sides keep longer numbers that merely contain 3000 from matching.
    EXPECT_EQ(rows.filter(QStringLiteral(",3000,")).size(), 0) << "the passage that was no lap";
}

// A reply already received must survive the port being closed. The loss is logged first and the
// passage after it, and the raw pane holds the reply without a poll, since nothing can be sent any
// more.
TEST_F(LinkLoss, RepliesThatArrivedBeforeTheLossAreStillRecorded) {
    ASSERT_TRUE(device->write(telegramFor(2, 30000)));
    QCoreApplication::processEvents(); // Qt takes the reply in
    pull();
    clearLogs();
    tick();
    EXPECT_EQ(linesOf(form->MemoDebugOutput),
              QStringList({"COM7 Verbindung verloren", passageLine(2, 30000)}));
    EXPECT_EQ(linesOf(form->MemoRawData), QStringList({rawLine(telegramFor(2, 30000))}))
        << "the reply read, no poll sent";
    EXPECT_EQ(form->cars()[2].LapCount, 0) << "its first passage";
}

TEST_F(LinkLoss, AFailedTryLogsNothingAndTheNextOneMayWork) {
    pull();
    tick();
    ASSERT_NO_FATAL_FAILURE(plugIn());
    {
        // The lock is held in another process for the length of this block. It ends with the
        // holder's scope, so the tick after the block is the first that can open the device.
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

// A reopen can fail after the device was already opened. The port must then be closed again,
// because a lock kept until the next try would shut out other programs.
TEST_F(LinkLoss, ATryWhoseLineSettingsFailStaysLostAndLetsTheDeviceGo) {
    pull();
    tick();
    ASSERT_NO_FATAL_FAILURE(plugIn());
    settings.refuse = true;
    settings.applied.clear();
    clearLogs();
    tick();
    EXPECT_EQ(settings.applied.size(), 1u) << "the device opened and the settings were tried";
    EXPECT_EQ(form->MemoDebugOutput->toPlainText(), "");
    EXPECT_EQ(form->MemoRawData->toPlainText(), "");
    EXPECT_TRUE(form->isLinkLost());
    EXPECT_TRUE(other_process::canLock(device->slavePath()))
        << "not kept open and locked until the next try";
    settings.refuse = false;
    tick();
    // Nothing is left over from the failed try: as soon as the settings are accepted, the
    // following tick reconnects and reports it as usual.
    EXPECT_EQ(linesOf(form->MemoDebugOutput).first(), "COM7 wieder verbunden");
}

// The device goes away around a reset, so that the unit may not have got it.
struct MissedReset {
    const char* what;
    void (*make)(LinkLoss&);
    const char* sent; // the raw pane: no write once the device has gone
};

class ResetNotHeard : public LinkLoss, public ::testing::WithParamInterface<MissedReset> {};

// The reset button must find out about the loss by itself, as no tick runs between the loss and
// the click. If the table were cleared while the unit's clock ran on, the two would no longer
// belong together, so the race has to stay as it is.
TEST_P(ResetNotHeard, KeepsTheRaceAndLosesTheLink) {
    const RaceView before = raceView();
    clearLogs();
    GetParam().make(*this);
    form->btnLapReset->click();
    EXPECT_EQ(raceView(), before) << "the unit's clock runs on, and the table with it";
    EXPECT_EQ(linesOf(form->MemoDebugOutput), QStringList({"COM7 Verbindung verloren"}));
    EXPECT_EQ(form->StatusBar1->SimpleText(), "Verbindung zu COM7 verloren, warte auf Gerät...");
    EXPECT_EQ(form->MemoRawData->toPlainText(), GetParam().sent);
    EXPECT_TRUE(form->isLinkLost());
    // SetUp() had stopped the timer, so finding it active shows that the window started it again.
    // It is stopped once more below so that the following ticks stay under the test's control.
    EXPECT_TRUE(form->Timer1->isActive()) << "the ticks look for the device";
    form->Timer1->stop();

    // Back again: the race goes on as it was, in its file.
    duringWait = nullptr;
    ASSERT_NO_FATAL_FAILURE(plugIn());
    // The hook was cleared before plugging in, or a later 40 ms wait would take the device away
    // again. This one passage covers the reconnect, the poll and the lap: 32500 - 25000 = 7500 ms,
    // the third lap.
    passage(1, 32500);
    EXPECT_EQ(linesOf(form->MemoDebugOutput).first(), "COM7 Verbindung verloren");
    EXPECT_TRUE(linesOf(form->MemoDebugOutput).contains("COM7 wieder verbunden"));
    EXPECT_EQ(form->cars()[1].LapCount, 3);
    EXPECT_EQ(form->ledt1Time->text(), "7.5");
    EXPECT_EQ(device->drain(), "") << "the next reset is the user's";
    EXPECT_EQ(csvFilesIn(records()), 1u) << "no race started";
}

INSTANTIATE_TEST_SUITE_P(Moments, ResetNotHeard,
                         ::testing::Values(MissedReset{"pulled less than a tick before",
                                                       [](LinkLoss& t) { t.pull(); }, ""},
                                           MissedReset{"its name gone, the terminal still up",
                                                       [](LinkLoss& t) { t.link->remove(); }, ""},
                                           MissedReset{"pulled between the two writes",
                                                       [](LinkLoss& t) {
                                                           // The reset goes out in two writes with a wait of 40
                                                           // ms between them, and other waits are let through.
                                                           // Losing the device inside that wait leaves just the
                                                           // first half in the raw pane, and the second must
                                                           // not be written.
                                                           t.duringWait = [&t](int, int ms) {
                                                               if (ms == 40)
                                                                   t.pull();
                                                           };
                                                       },
                                                       "\"="},
                                           MissedReset{"its name gone between the two writes",
                                                       [](LinkLoss& t) {
                                                           // Here the terminal stays up, so the second write
                                                           // could still succeed. That it is not made shows the
                                                           // name is checked again after the wait.
                                                           t.duringWait = [&t](int, int ms) {
                                                               if (ms == 40)
                                                                   t.link->remove();
                                                           };
                                                       },
                                                       "\"="}),
                         [](const auto& info) { return "moment" + std::to_string(info.index); });

// The device goes away while the connect waits: it says "geöffnet", but
// its reset may not have reached the unit.
struct ConnectLoss {
    const char* what;
    // Counted from the start of the second connect, not from the making of the window; the test
    // adds the number of waits noted before.
    int atWait; // index among the connect's waits: 500, 500, 1000, (40,) 1000
    void (*make)(LinkLoss&);
};

class ConnectNotReset : public LinkLoss, public ::testing::WithParamInterface<ConnectLoss> {};

TEST_P(ConnectNotReset, LeavesTheLinkLostAndTheTableAsItWas) {
    // SetUp() left the window connected, so this click disconnects. The view is taken after it, so
    // the comparison covers the new connect alone.
    form->ButtonConnectSerPort->click();
    ASSERT_FALSE(form->isConnected());
    const RaceView before = raceView();
    clearLogs();
    // The hook's index runs on from the waits of SetUp(). With atWait 1 the loss falls into the
    // second wait after this point, with 2 into the third, which is the last one before the reset.
    const std::size_t first = waits.size();
    duringWait = [this, first](int index, int) {
        if (std::size_t(index) == first + std::size_t(GetParam().atWait))
            GetParam().make(*this);
    };
    form->ButtonConnectSerPort->click();
    EXPECT_TRUE(form->isConnected()) << "only the user disconnects";
    EXPECT_TRUE(form->isLinkLost());
    EXPECT_EQ(linesOf(form->MemoDebugOutput),
              QStringList({"Versuche zu verbinden... COM7 ...", "COM7 geöffnet",
                           "COM7 Verbindung verloren"}));
    EXPECT_EQ(form->StatusBar1->SimpleText(), "Verbindung zu COM7 verloren, warte auf Gerät...");
    // A connect whose reset goes through sets the lap counts to -1. Since this one did not, the
    // two laps of car 1 must still be there.
    EXPECT_EQ(raceView(), before) << "no reset reached the unit: none in the table";
}

INSTANTIATE_TEST_SUITE_P(Waits, ConnectNotReset,
                         ::testing::Values(ConnectLoss{"its name gone after the line was set up", 1,
                                                       [](LinkLoss& t) { t.link->remove(); }},
                                           ConnectLoss{"pulled before the reset", 2,
                                                       [](LinkLoss& t) { t.pull(); }}),
                         [](const auto& info) { return "wait" + std::to_string(info.index); });

// What comes back at the name after a loss: the track's own device, or
// another one (a hub reset swaps two tracks' adapters).
struct Comeback {
    const char* what;
    bool (*describe)(FakeDeviceTree&, const std::string& slavePath, int plug);
    // Also selects the branch of the test: nullptr expects the link to be taken up, a text expects
    // the connection to end with that text in the message.
    const char* other; // how the other device is named; nullptr: it is the track's
};

class DeviceComesBack : public LinkLoss, public ::testing::WithParamInterface<Comeback> {
    void SetUp() override {
        // Must come before the base's SetUp(), which plugs in the first device; set later, that
        // device would have no description to compare the next one with.
        describe = GetParam().describe;
        LinkLoss::SetUp();
    }
};

// A telegram is waiting on the new device in both cases. With the track's own device it becomes
// lap 3; with another one it must appear neither in the table nor in the raw pane, and nothing may
// be written to that device.
TEST_P(DeviceComesBack, OnlyTheTracksOwnDeviceIsTakenUpAgain) {
    pull();
    tick();
    ASSERT_NO_FATAL_FAILURE(plugIn());
    ASSERT_TRUE(device->write(telegramFor(1, 40000)));
    const RaceView before = raceView();
    clearLogs();
    tick();
    if (!GetParam().other) {
        EXPECT_EQ(linesOf(form->MemoDebugOutput),
                  QStringList({"COM7 wieder verbunden", passageLine(1, 40000)}));
        EXPECT_EQ(form->cars()[1].LapCount, 3);
        return;
    }
    const QString why =
        QStringLiteral("COM7 anderes Gerät (%1), Verbindung beendet").arg(GetParam().other);
    // The reason comes first, then the same two lines an ordinary disconnect logs. The status bar
    // keeps the reason instead of the usual text for being disconnected.
    EXPECT_EQ(linesOf(form->MemoDebugOutput),
              QStringList({why, "Lösche COM Port Liste...", "COM7 geschlossen."}));
    EXPECT_EQ(form->StatusBar1->SimpleText(), why);
    EXPECT_FALSE(form->isConnected()) << "ended as by TRENNEN";
    EXPECT_FALSE(form->isLinkLost());
    EXPECT_EQ(form->ButtonConnectSerPort->text(), "verbinden");
    EXPECT_TRUE(form->ButtonListSerPorts->isEnabled());
    EXPECT_TRUE(form->ListBoxComPorts->isEnabled());
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_EQ(raceView(), before) << "nothing of the other unit in the table";
    EXPECT_EQ(form->MemoRawData->toPlainText(), "");
    EXPECT_EQ(device->drain(), "") << "nothing sent to the other unit";
    EXPECT_TRUE(other_process::canLock(device->slavePath())) << "and it is let go";
}

// The cases differ in what can tell two devices apart: nothing at all, the serial number, the
// by-id name, or the kind of device. The link may be taken up when no difference is found.
INSTANTIATE_TEST_SUITE_P(
    Devices, DeviceComesBack,
    ::testing::Values(Comeback{"a pseudo-terminal, as the simulator gives a new one at each replug",
                               [](FakeDeviceTree&, const std::string&, int) { return true; },
                               nullptr},
                      Comeback{"the same adapter, in another socket",
                               [](FakeDeviceTree& tree, const std::string& path, int) {
                                   return tree.usbAdapter(path, "0403", "6001", "A1", "ftdi_sio");
                               },
                               nullptr},
                      Comeback{"another adapter of the same make",
                               [](FakeDeviceTree& tree, const std::string& path, int plug) {
                                   // Vendor and product stay the same and the serial number alone
                                   // changes, from A1 at the connect to B2 at the replug, so a
                                   // comparison by make would take the wrong device.
                                   return tree.usbAdapter(path, "0403", "6001",
                                                          plug == 0 ? "A1" : "B2", "ftdi_sio");
                               },
                               "USB 0403:6001 Seriennummer B2"},
                      Comeback{"adapters without serial numbers that udev names apart",
                               [](FakeDeviceTree& tree, const std::string& path, int plug) {
                                   // Without a serial number the USB data is identical for both
                                   // plugs, which leaves the by-id name as the one difference. It
                                   // is added only if the adapter itself could be described.
                                   return tree.usbAdapter(path, "1a86", "7523", nullptr, "ch341") &&
                                          tree.byId(path, plug == 0 ? "usb-Track_One-if00-port0"
                                                                    : "usb-Track_Two-if00-port0");
                               },
                               "/dev/serial/by-id/usb-Track_Two-if00-port0"},
                      Comeback{"a serial port, then a pseudo-terminal",
                               [](FakeDeviceTree& tree, const std::string& path, int plug) {
                                   // Describes a serial port at plug 0 only. Later plugs return
                                   // true without an entry in the tree, which makes the device a
                                   // plain pseudo-terminal.
                                   return plug != 0 || tree.serialPort(path, "serial8250");
                               },
                               "Pseudoterminal"}),
    [](const auto& info) { return "device" + std::to_string(info.index); });

TEST_F(LinkLoss, TheResetButtonWaitsForTheLink) {
    pull();
    tick();
    const RaceView before = raceView();
    clearLogs();
    form->btnLapReset->click();
    EXPECT_EQ(raceView(), before) << "a reset the unit cannot get would part the two clocks";
    EXPECT_EQ(form->MemoRawData->toPlainText(), "");
    // A reset waits 40 ms between its two writes, so a 40 at the end of the list would mean that
    // one had been started.
    EXPECT_TRUE(waits.empty() || waits.back() != 40);
}

TEST_F(LinkLoss, DisconnectWhileLostIsTheOrdinaryDisconnect) {
    pull();
    tick();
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
    // The device is back at its name, so a tick that still tried to recover would open and lock
    // it. After the disconnect it must leave the device alone.
    tick();
    EXPECT_TRUE(other_process::canLock(device->slavePath())) << "the device was left alone";
    EXPECT_EQ(device->drain(), "");

    form->ButtonConnectSerPort->click();
    ASSERT_TRUE(form->isConnected());
    EXPECT_EQ(device->read(4), "\"=1$") << "a new connect resets as always";
    EXPECT_EQ(form->cars()[1].LapCount, -1);
}

// Closing the window while the link is lost, and on the tick it came back.
struct CloseCase {
    const char* what;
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
    // Set after the loss, so finding the name in the file proves that closing saved the session
    // and that it is not an earlier save.
    form->ledt1DriverName->setText("Anna");
    clearLogs();
    form->close();
    EXPECT_FALSE(form->isConnected());
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_EQ(form->MemoDebugOutput->toPlainText(), "");
    QFile ini(dir.filePath("ovalis.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly)) << "the session was saved";
    EXPECT_TRUE(ini.readAll().contains("Anna"));
    // After pull() there is no device in the "lost" case, so the lock can be checked only when one
    // was plugged in again.
    if (device) {
        EXPECT_TRUE(other_process::canLock(device->slavePath()));
    }
}

INSTANTIATE_TEST_SUITE_P(States, CloseWhileRecovering,
                         ::testing::Values(CloseCase{"lost", false}, CloseCase{"back again", true}),
                         [](const auto& info) {
                             // The name is picked by comparing the description text, so changing
                             // "lost" in the case list would give both cases the same name, which
                             // GoogleTest rejects.
                             return std::string(info.param.what) == "lost" ? "Lost" : "BackAgain";
                         });

// Port objects that show what a pseudo-terminal cannot: a port refusing the
// line settings, and the modem lines.
class RefusingPort : public BlockSerial {
public:
    using BlockSerial::BlockSerial;

protected:
    // Reports failure without touching the line. The port is open by then, so the test can check
    // that a failed connect closes it again.
    int applyLineSettings(const LineSettings&) override { return EINVAL; }
};

struct LineChange {
    BlockSerial::ModemLine line;
    bool on;
    bool operator==(const LineChange&) const = default;
};

class RecordingPort : public BlockSerial {
public:
    RecordingPort(const PortNames& names, std::vector<LineChange>* changes)
        : BlockSerial(names), changes_(changes) {}

protected:
    // Notes the request and then passes it on, so the log shows what was asked for and in which
    // order, whatever the terminal makes of it.
    bool setModemLine(ModemLine line, bool on) override {
        changes_->push_back({line, on});
        return BlockSerial::setModemLine(line, on);
    }

private:
    std::vector<LineChange>* changes_;
};

constexpr auto RTS = BlockSerial::ModemLine::RequestToSend;
constexpr auto DTR = BlockSerial::ModemLine::DataTerminalReady;

// Uses a terminal by its own path, without the link and the running race of LinkLoss, for tests
// that need their own port objects from the first scan on.
class PortSeam : public FormFixture {
protected:
    PseudoTerminal com3;
};

TEST_F(PortSeam, APortRefusingTheLineSettingsDoesNotConnect) {
    ASSERT_TRUE(com3.valid());
    FormEnvironment env = environment({{"COM3", com3.slavePath()}});
    env.makePort = [](const PortNames& names) { return std::make_unique<RefusingPort>(names); };
    form = std::make_unique<TForm1>(env);
    // The scan lists the port although it refuses line settings, so the refusal can only show up
    // at the connect.
    ASSERT_EQ(form->listBoxTexts(), QStringList({"COM3"})) << "the scan sets no line";
    form->setListBoxItemIndex(0);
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
    env.makePort = [&changes](const PortNames& names) {
        return std::make_unique<RecordingPort>(names, &changes);
    };
    form = std::make_unique<TForm1>(env);
    // The window opens and closes the port while scanning, which gives four changes before
    // anything is selected. The list is cleared after that, so the connect and the disconnect are
    // checked separately.
    const std::vector<LineChange> onThenOff{{RTS, true}, {DTR, true}, {RTS, false}, {DTR, false}};
    EXPECT_EQ(changes, onThenOff) << "the scan: RTS then DTR on, then both off on closing";

    changes.clear();
    form->setListBoxItemIndex(0);
    form->ButtonConnectSerPort->click();
    ASSERT_TRUE(form->isConnected());
    // Two entries and no more: the lines stay on because the port stays open. The matching two
    // that switch them off come with the disconnect.
    EXPECT_EQ(changes, std::vector<LineChange>({{RTS, true}, {DTR, true}}));

    changes.clear();
    form->ButtonConnectSerPort->click();
    EXPECT_EQ(changes, std::vector<LineChange>({{RTS, false}, {DTR, false}}));
}

} // namespace

OVALIS_QT_TEST_MAIN
