// Long races against the simulated control unit, in real time: the real
// window with its real poll timer in a running event loop, eight cars on the
// track, and afterwards an audit of every passage the unit sent against what
// the window recorded. The unit's clock and the poll timer run the same
// number of times faster than real, so an hour of racing takes minutes while
// the window still sees every passage it would see at full length.
//
// OVALIS_RACE_MINUTES sets the length of the clean race (default 10 race
// minutes), OVALIS_RACE_SPEED the speed factor (default 20).
#include "RaceAudit.h"
#include "RaceLoop.h"
#include "TickStopwatch.h"
#include "report/race_csv.h"
#include "report/results.h"
#include "support/FormFixture.h"
#include "support/SimLog.h"
#include "support/SimulatedUnit.h"
#include "support/StableDeviceLink.h"
#include "window/widgets/LabeledEdit.h"
#include "window/widgets/RawText.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <iostream>
#include <map>

#include <sys/resource.h>

namespace {

using namespace race_loop;

// Laps of 6 to 9 seconds, eight cars.
const char* const EightCars = "1:6000:500,2:6400:600,3:6800:600,4:7200:700,"
                              "5:7600:700,6:8000:800,7:8400:800,8:8800:200";
constexpr int PollInterval = 400; // ms, at full speed
constexpr std::int64_t HangGuardNs = 1'000'000'000;

std::int64_t cpuTimeUs() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return std::int64_t(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1'000'000 +
           usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
}

class SimulatedRace : public FormFixture {
protected:
    void TearDown() override {
        form.reset();
        simulator.stop();
    }

    void startSimulator(const QStringList& options) {
        link = std::make_unique<StableDeviceLink>(dir.filePath("track").toStdString());
        log = dir.filePath("unit.log");
        ASSERT_TRUE(simulator.start(QString::fromStdString(link->path()),
                                    QStringList{"--log", log} + options));
    }

    // The window with its waits skipped: the connect's pauses would only
    // stretch the run, and the unit does not need them.
    void openWindow() {
        FormEnvironment env = environment({{"COM9", link->path()}});
        env.recordFolder = dir.filePath("races").toStdString();
        // The race record's thread is what this race audits; the records
        // across evenings have their own suites.
        env.recordsAcrossEvenings = false;
        form = std::make_unique<TForm1>(std::move(env));
        form->show();
        // Names that need quoting in the record's CSV.
        form->ledt1DriverName->setText(QStringLiteral("Smith, \"Ace\""));
        form->ledt2DriverName->setText(QStringLiteral("J\u00fcrgen\nB."));
        // Each tick is timed on its way from the poll timer to the window.
        QObject::disconnect(form->Timer1, &QTimer::timeout, form.get(), &TForm1::Timer1Timer);
        QObject::connect(form->Timer1, &QTimer::timeout, form.get(),
                         [this] { ticks.time([this] { form->Timer1Timer(); }); });
    }

    void scanAndConnect() {
        form->ButtonListSerPorts->click();
        ASSERT_EQ(form->listBoxTexts(), QStringList({"COM9"}));
        form->setListBoxItemIndex(0);
        form->ButtonConnectSerPort->click();
        ASSERT_TRUE(form->isConnected()) << form->MemoDebugOutput->toPlainText().toStdString();
    }

    // What the unit wrote since the reset of the connect, one entry a write,
    // and when (microseconds, its own clock).
    struct UnitWrites {
        std::vector<std::string> bytes;
        std::vector<std::int64_t> atUs;
    };
    UnitWrites unitWrites() const {
        UnitWrites writes;
        bool reset = false;
        for (const SimEvent& event : readSimLog(log).value_or(std::vector<SimEvent>{})) {
            if (event.isReset()) {
                reset = true;
            } else if (reset && event.is("tx")) {
                writes.bytes.push_back(event.bytes());
                writes.atUs.push_back(event.us);
            }
        }
        return writes;
    }

    // Every read of the window since the reset of the connect, and for each
    // the tick that made it (counted from 0).
    std::vector<std::string> windowReads(std::vector<std::size_t>* tickOfRead) const {
        QStringList lines = linesOf(form->MemoRawData);
        EXPECT_GE(lines.size(), 2);
        EXPECT_EQ(lines.mid(0, 2), QStringList({"\"=", "1$"})) << "the pane starts at the reset";
        std::vector<std::string> reads;
        std::size_t polls = 0;
        for (const QString& line : lines.mid(2)) {
            if (line == QStringLiteral("\"?")) {
                ++polls;
                continue;
            }
            reads.push_back(bytesOfRawLine(line));
            tickOfRead->push_back(polls - 1);
        }
        return reads;
    }

    // Why replies came together: the gaps between the ticks up to the read,
    // and how far apart the unit wrote them. Writes a poll period apart mean
    // the window read late; writes at once mean the unit took two polls in
    // one go, having been held up itself.
    std::string explainTogether(const std::vector<std::size_t>& together,
                                const std::vector<std::string>& reads,
                                const std::vector<std::size_t>& tickOfRead,
                                const UnitWrites& writes) const {
        auto ms = [](double value) { return QString::number(value, 'f', 1).toStdString(); };
        std::vector<std::size_t> readStart{0};
        for (const std::string& read : reads)
            readStart.push_back(readStart.back() + read.size());
        std::string text;
        for (const std::size_t r : together) {
            const std::size_t tick = tickOfRead.at(r);
            text += "\n[ figures  ]   tick " + std::to_string(tick) + ", tick gaps";
            for (std::size_t t = tick >= 3 ? tick - 2 : 1; t <= tick && t < ticks.count(); ++t)
                text.append(" ").append(ms(double(ticks.startNs(t) - ticks.startNs(t - 1)) / 1e6));
            text += " ms, the unit's writes";
            std::size_t offset = 0;
            std::int64_t previousUs = -1;
            for (std::size_t w = 0; w < writes.bytes.size(); ++w) {
                const std::size_t end = offset + writes.bytes[w].size();
                if (end > readStart[r] && offset < readStart[r + 1]) {
                    text += previousUs < 0 ? " at 0"
                                           : " +" + ms(double(writes.atUs[w] - previousUs) / 1e3);
                    previousUs = writes.atUs[w];
                }
                offset = end;
            }
            text += " ms";
        }
        return text;
    }

    // The status lines of recorded passages, between the connect and the
    // disconnect.
    QStringList passageLines() const {
        const QStringList lines = linesOf(form->MemoDebugOutput);
        const qsizetype opened = lines.indexOf(QStringLiteral("COM9 geöffnet"));
        const qsizetype closing = lines.indexOf(QStringLiteral("Lösche COM Port Liste..."));
        EXPECT_GE(opened, 0);
        EXPECT_GT(closing, opened);
        return lines.mid(opened + 1, closing - opened - 1);
    }

    // Races for the given race minutes and holds the window's record against
    // what the unit sent.
    race_audit::Audit race(double minutes, const QStringList& unitOptions) {
        const double speed = fromEnvironment("OVALIS_RACE_SPEED", 20);
        startSimulator(QStringList{"--cars", EightCars, "--speed", QString::number(speed),
                                   "--reply-delay", QString::number(40.0 / speed)} +
                       unitOptions);
        if (HasFatalFailure())
            return {};
        openWindow();
        scanAndConnect();
        if (HasFatalFailure())
            return {};
        form->Timer1->setInterval(int(PollInterval / speed + 0.5));
        runEventLoop(int(minutes * 60'000 / speed));
        form->ButtonConnectSerPort->click(); // stops the poll timer, closes the link
        EXPECT_FALSE(form->isConnected());
        simulator.stop();

        std::vector<std::size_t> tickOfRead;
        const std::vector<std::string> reads = windowReads(&tickOfRead);
        const UnitWrites writes = unitWrites();
        const race_audit::Audit audit = race_audit::AuditRace(writes.bytes, reads);
        EXPECT_EQ(audit.mismatch, "") << "the window read what the unit never sent";

        QStringList expected;
        std::map<int, std::vector<std::int32_t>> timesOfCar;
        for (const race_audit::RecordedPassage& p : audit.toRecord) {
            expected << rawLine(QByteArray::fromStdString(p.telegram)) +
                            " Auto: " + QString::number(p.car) +
                            " Zeit: " + QString::number(p.time);
            timesOfCar[p.car].push_back(p.time);
        }
        const QStringList recorded = passageLines();
        EXPECT_EQ(recorded.size(), expected.size());
        for (qsizetype i = 0; i < std::min(recorded.size(), expected.size()); ++i) {
            if (recorded[i] != expected[i]) {
                ADD_FAILURE() << "passage " << i << ": recorded '" << recorded[i].toStdString()
                              << "', sent alone '" << expected[i].toStdString() << "'";
                break;
            }
        }
        for (int car = timing::FirstCar; car <= timing::LastCar; ++car) {
            const std::vector<std::int32_t>& times = timesOfCar[car];
            EXPECT_EQ(form->cars()[car].LapCount, int(times.size()) - 1)
                << "car " << car << ": raised once a passage";
            if (!times.empty()) {
                EXPECT_EQ(form->cars()[car].PrevPassTime, times.back()) << "car " << car;
            }
        }
        EXPECT_LT(ticks.longestNs(), HangGuardNs);

        std::cout << "[ figures  ] " << minutes << " race minutes at speed " << speed << ": "
                  << race_audit::Describe(audit.figures) << "; passages recorded "
                  << recorded.size() << "\n[ figures  ] ticks: " << ticks.summary()
                  << "\n[ figures  ] reads of more than one reply:"
                  << explainTogether(audit.readsTogether, reads, tickOfRead, writes) << std::endl;
        checkRaceRecord(audit);
        RecordProperty("telegrams_sent", audit.figures.telegramsSent);
        RecordProperty("passages_recorded", int(recorded.size()));
        RecordProperty("lost_together", audit.figures.lostTogether);
        RecordProperty("longest_tick_us", int(ticks.longestNs() / 1000));
        return audit;
    }

    // The record file holds exactly the passages the window read alone,
    // each with the lap the table computed, and ends on the table's lap
    // counts and best laps.
    void checkRaceRecord(const race_audit::Audit& audit) {
        const QStringList files = QDir(dir.filePath("races")).entryList({"*.csv"}, QDir::Files);
        ASSERT_EQ(files.size(), 1) << "one race, one file";
        const QString path = dir.filePath("races/" + files[0]);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        if (const QByteArray keep = qgetenv("OVALIS_KEEP_RACE_RECORD"); !keep.isEmpty())
            QFile::copy(path, QString::fromLocal8Bit(keep));
        auto parsed = report::parseRaceRecord(bytes.toStdString());
        ASSERT_TRUE(std::holds_alternative<report::RaceData>(parsed))
            << std::get<std::string>(parsed);
        const report::RaceData& race = std::get<report::RaceData>(parsed);
        const std::vector<report::RecordRow>& rows = race.rows;
        ASSERT_EQ(rows.size(), audit.toRecord.size());
        std::map<int, std::int32_t> previous;
        std::map<int, int> passages;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const race_audit::RecordedPassage& sent = audit.toRecord[i];
            const report::RecordRow& row = rows[i];
            SCOPED_TRACE("passage " + std::to_string(i));
            ASSERT_EQ(row.car, sent.car);
            ASSERT_EQ(row.unitTime, sent.time);
            const auto before = previous.find(sent.car);
            ASSERT_EQ(row.lap,
                      before == previous.end()
                          ? std::nullopt
                          : std::optional(timing::lapDifference(sent.time, before->second)));
            ASSERT_EQ(row.lapCount, passages[sent.car]++);
            previous[sent.car] = sent.time;
        }
        EXPECT_EQ(race.driverOf(1), "Smith, \"Ace\"");
        EXPECT_EQ(race.driverOf(2), "J\xc3\xbcrgen\nB.");
        for (int car = 3; car <= 8; ++car)
            EXPECT_EQ(race.driverOf(car), "Auto " + std::to_string(car)) << "car " << car;
        const std::vector<report::CarStanding> results = report::standings(race);
        for (const report::CarStanding& result : results) {
            const timing::TCars& table = form->cars()[result.car];
            EXPECT_EQ(result.laps, table.LapCount) << "car " << result.car;
            EXPECT_EQ(result.bestLap,
                      table.HasBestLap ? std::optional(table.BestLap) : std::nullopt)
                << "car " << result.car;
        }
        EXPECT_EQ(results.size(), passages.size());
        EXPECT_TRUE(form->MemoDebugOutput->toPlainText().indexOf("Rennprotokoll") < 0);
    }

    std::unique_ptr<StableDeviceLink> link;
    QString log;
    SimulatedUnit simulator{QStringLiteral(OVALIS_SIM_PATH)};
    TickStopwatch ticks;
};

TEST_F(SimulatedRace, EveryPassageReadAloneIsRecordedOnceAndNoneIsInvented) {
    const race_audit::Audit audit =
        race(fromEnvironment("OVALIS_RACE_MINUTES", 10), {"--seed", "11"});
    // Enough racing took place for the audit to mean something.
    EXPECT_GT(audit.figures.toRecord, audit.figures.telegramsSent / 2);
    EXPECT_GT(audit.figures.toRecord, 8);
}

TEST_F(SimulatedRace, FaultyRepliesAreDroppedAndTheRestRecorded) {
    const race_audit::Audit audit =
        race(3, {"--seed", "12", "--faults", "badsum=0.04,split=0.04,double=0.04,car=0.04"});
    // Each kind of fault reached the window at least once.
    EXPECT_GT(audit.figures.aloneButInvalid, 0);
    EXPECT_GT(audit.figures.lostTogether, 0);
    EXPECT_GT(audit.figures.lostInPieces, 0);
    EXPECT_GT(audit.figures.toRecord, 0);
}

TEST_F(SimulatedRace, TrackThatVanishesIsFoundAndTimedAgain) {
    // The unit's device goes away three times for 0.4 s, four seconds apart,
    // while the poll timer runs at its real pace.
    startSimulator({"--seed", "5", "--cars", "1:500:100,2:600:100", "--vanish", "3000:400",
                    "--vanish", "7000:400", "--vanish", "11000:400", "--exit-after", "60"});
    ASSERT_FALSE(HasFatalFailure());
    openWindow();
    auto timedSinceReset = [this] {
        return form->cars()[1].LapCount >= 0 || form->cars()[2].LapCount >= 0;
    };
    std::int64_t longestBusyUs = 0;
    for (int phase = 0; phase <= 3; ++phase) {
        SCOPED_TRACE("after vanish " + std::to_string(phase));
        ASSERT_TRUE(runEventLoopUntil([this] { return link->exists(); }, 5000));
        ASSERT_NO_FATAL_FAILURE(scanAndConnect());
        ASSERT_TRUE(runEventLoopUntil(timedSinceReset, 5000)) << "a passage after the connect";
        if (phase == 3)
            break;
        ASSERT_TRUE(runEventLoopUntil([this] { return !link->exists(); }, 6000));
        const std::size_t ticksBefore = ticks.count();
        const std::int64_t cpuBefore = cpuTimeUs();
        runEventLoop(1200); // gone, then back under the same name
        const std::int64_t cpuUs = cpuTimeUs() - cpuBefore;
        longestBusyUs = std::max(longestBusyUs, cpuUs);
        EXPECT_GE(ticks.count(), ticksBefore + 2) << "the poll timer kept running";
        // A hung-up line that keeps waking the event loop would burn the
        // whole time; half of it is far above three ticks' work.
        EXPECT_LT(cpuUs, 600'000) << "busy while the device was gone";
        EXPECT_TRUE(form->isConnected());
        EXPECT_TRUE(runEventLoopUntil([this] { return !form->isLinkLost(); }, 3000))
            << "taken up again by itself";
        EXPECT_EQ(form->MemoDebugOutput->toPlainText().count("COM9 wieder verbunden"), phase + 1);
        form->ButtonConnectSerPort->click();
        ASSERT_FALSE(form->isConnected());
    }
    EXPECT_LT(ticks.longestNs(), HangGuardNs);
    std::cout << "[ figures  ] simulator vanishing 3 times: " << ticks.summary()
              << "; processor time in the 1.2 s after a vanish at most " << longestBusyUs / 1000
              << " ms" << std::endl;
}

} // namespace

OVALIS_QT_TEST_MAIN
