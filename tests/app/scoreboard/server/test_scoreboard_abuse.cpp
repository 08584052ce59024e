// The standings page abused while the program races, in real time: the real
// window with its real waits and poll timer, connected over a pseudo-terminal
// to the simulated control unit with eight cars, serves its page while
// another thread abuses it (PageAbuse.h). The unit's log says whether the
// polls still came on time and whether every passage it sent reached the
// window; a page opened at the end says whether the server went on.
#include "PageAbuse.h"
#include "sim/wire.h"
#include "support/EventLoop.h"
#include "support/FormFixture.h"
#include "support/FreePort.h"
#include "support/ScoreboardClients.h"
#include "support/SimLog.h"
#include "support/SimulatedUnit.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPushButton>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <iostream>
#include <map>

namespace {

using scoreboard_clients::Wait;

// Laps of 4 to 6 s: about 1.6 passages a second in all, so the unit's queue
// drains at one reply a poll and most ticks still see a passage.
const char* const EightCars = "1:4000:300,2:4300:300,3:4600:300,4:4900:300,"
                              "5:5200:300,6:5500:300,7:5800:300,8:6100:300";

using Passage = std::pair<int, std::int32_t>; // car, the unit's time

// What the unit's log tells about the race since the connect's reset.
struct UnitRace {
    std::vector<std::int64_t> pollUs; // when each poll came in
    std::vector<Passage> passages;    // the telegrams written, in order
    std::vector<std::int64_t> passageUs;
};

UnitRace readUnitLog(const QString& path) {
    UnitRace race;
    // Each crossing is logged as "passage CAR TIME" when it happens; its
    // telegram is known by its bytes when it is written.
    std::map<std::string, Passage> telegrams;
    bool reset = false;
    for (const SimEvent& event : readSimLog(path).value_or(std::vector<SimEvent>{})) {
        if (event.is("passage") && event.args.size() >= 2) {
            const sim::Passage p = event.passage();
            telegrams[sim::EncodePassage(p)] = {int(p.car), p.timeMs};
        } else if (event.isReset()) {
            reset = true;
        } else if (reset && event.is("rx", "poll")) {
            race.pollUs.push_back(event.us);
        } else if (reset && event.is("tx")) {
            const auto telegram = telegrams.find(event.bytes());
            if (telegram != telegrams.end()) {
                race.passages.push_back(telegram->second);
                race.passageUs.push_back(event.us);
            }
        }
    }
    return race;
}

struct Periods {
    double medianMs = 0;
    double maxMs = 0;
    std::size_t count = 0;
};

// The gaps between polls that both came in within [fromUs, toUs].
Periods periodsBetween(const std::vector<std::int64_t>& pollUs, std::int64_t fromUs,
                       std::int64_t toUs) {
    std::vector<double> gaps;
    for (std::size_t i = 1; i < pollUs.size(); ++i)
        if (pollUs[i - 1] >= fromUs && pollUs[i] <= toUs)
            gaps.push_back(double(pollUs[i] - pollUs[i - 1]) / 1000.0);
    if (gaps.empty())
        return {};
    std::sort(gaps.begin(), gaps.end());
    return {gaps[gaps.size() / 2], gaps.back(), gaps.size()};
}

std::string describe(const Periods& p) {
    return "median " + QString::number(p.medianMs, 'f', 1).toStdString() + " ms, longest " +
           QString::number(p.maxMs, 'f', 1).toStdString() + " ms (" + std::to_string(p.count) +
           " periods)";
}

class ScoreboardAbuse : public FormFixture {
protected:
    void SetUp() override {
        link = dir.filePath(QStringLiteral("track"));
        log = dir.filePath(QStringLiteral("unit.log"));
        ASSERT_TRUE(simulator.start(
            link, {"--log", log, "--seed", "16", "--cars", EightCars, "--exit-after", "90"}));
    }
    void TearDown() override {
        form.reset();
        simulator.stop();
    }

    // The passages the window recorded, from its status log, in order.
    std::vector<Passage> recordedPassages() const {
        static const QRegularExpression passage(QStringLiteral(" Auto: (\\d+) Zeit: (-?\\d+)$"));
        std::vector<Passage> recorded;
        for (const QString& line : linesOf(form->MemoDebugOutput))
            if (const QRegularExpressionMatch m = passage.match(line); m.hasMatch())
                recorded.emplace_back(m.captured(1).toInt(), m.captured(2).toInt());
        return recorded;
    }

    QString link;
    QString log;
    SimulatedUnit simulator{QStringLiteral(OVALIS_SIM_PATH)};
};

TEST_F(ScoreboardAbuse, PollsOnTimeAndLosesNoPassageWhileThePageIsAbused) {
    // The suites beside it that listen take their ports from the system (port
    // 0), which hands out a port just probed free only by chance.
    const quint16 port = freeLocalPort();
    FormEnvironment env = environment({{"COM9", link.toStdString()}});
    env.wait = blockingWait;
    env.scoreboard = {port, "127.0.0.1", ""};
    // Slow requests are closed sooner than the program's 10 s, to keep the
    // race short; the server's suite proves the 10 s.
    env.scoreboardLimits.requestMilliseconds = 3000;
    // The room's devices are loopback addresses, and the abuse fills every
    // place from a few of them on purpose; the server's suite proves the
    // loopback range one device and the places kept for newcomers.
    env.scoreboardLimits.loopbackIsOneDevice = false;
    env.scoreboardLimits.keptPlaces = 0;
    const int requestMs = env.scoreboardLimits.requestMilliseconds;
    form = std::make_unique<TForm1>(std::move(env));
    form->show();
    ASSERT_TRUE(form->MemoDebugOutput->toPlainText().contains(
        QStringLiteral("Anzeigetafel: http://127.0.0.1:%1/").arg(port)));
    form->setListBoxItemIndex(0);
    form->ButtonConnectSerPort->click();
    ASSERT_TRUE(form->isConnected());
    const std::int64_t connectedUs = monotonicUs();

    // The race alone first, for the poll period to compare with.
    runEventLoop(5000);

    AbuseFigures figures;
    QThread* const abuser = QThread::create([&] { figures = abusePage(port, requestMs); });
    abuser->start();
    // Every wait of the abuse is bounded, so it ends.
    runEventLoopUntil([&] { return abuser->isFinished(); }, 120000);
    abuser->wait();
    delete abuser;
    runEventLoop(1000); // on after the abuse

    form->ButtonConnectSerPort->click(); // stops the poll timer, closes the link
    ASSERT_FALSE(form->isConnected());

    // The page's final state, to a page opened now, is the window's car
    // table: the server went on.
    LiveClient last(port);
    ASSERT_TRUE(runEventLoopUntil([&] { return !last.states.isEmpty(); }, Wait));
    std::map<int, int> pageLaps;
    const QJsonArray rows = QJsonDocument::fromJson(last.states.back().toUtf8())["rows"].toArray();
    for (const QJsonValue& row : rows)
        pageLaps[row["car"].toInt()] = row["laps"].toInt();

    // The polls kept coming, with the abuse as without it: the bounds of the
    // plain end-to-end race; the period's own figure is bench_poll_period's.
    const UnitRace unit = readUnitLog(log);
    const Periods alone = periodsBetween(unit.pollUs, connectedUs, figures.startUs);
    const Periods abused = periodsBetween(unit.pollUs, figures.startUs, figures.endUs);
    ASSERT_GE(alone.count, 10u);
    ASSERT_GE(abused.count, 10u);
    for (const Periods* periods : {&alone, &abused}) {
        EXPECT_GE(periods->medianMs, 300.0) << describe(*periods);
        EXPECT_LE(periods->medianMs, 1000.0) << describe(*periods);
    }

    // Every passage the unit wrote before its last poll was read by that
    // poll's tick at the latest (the tick reads right after it polls); the
    // reply to the last poll found the link closed.
    ASSERT_FALSE(unit.pollUs.empty());
    std::vector<Passage> sent;
    std::map<int, int> sentOfCar;
    for (std::size_t i = 0; i < unit.passages.size(); ++i)
        if (unit.passageUs[i] < unit.pollUs.back()) {
            sent.push_back(unit.passages[i]);
            ++sentOfCar[unit.passages[i].first];
        }
    const std::vector<Passage> recorded = recordedPassages();
    EXPECT_EQ(recorded, sent) << "a passage lost or invented";
    for (int car = timing::FirstCar; car <= timing::LastCar; ++car) {
        SCOPED_TRACE("car " + std::to_string(car));
        const int passages = sentOfCar.count(car) ? sentOfCar.at(car) : 0;
        EXPECT_EQ(form->cars()[car].LapCount, passages - 1);
        if (passages > 0) {
            EXPECT_EQ(pageLaps.count(car) ? pageLaps.at(car) : -1, passages - 1) << "on the page";
        }
    }
    EXPECT_EQ(pageLaps.size(), sentOfCar.size()) << "a row for each car that passed";
    EXPECT_GE(sentOfCar.size(), 8u) << "all eight cars raced";

    std::cout << "[ figures  ] poll period at the unit, race alone: " << describe(alone)
              << "\n[ figures  ] poll period at the unit, page abused: " << describe(abused)
              << "\n[ figures  ] abuse lasted " << (figures.endUs - figures.startUs) / 1000
              << " ms; passages sent " << sent.size() << ", recorded " << recorded.size()
              << "; states to each reading client at least " << figures.statesToEachReader
              << "; the client that never reads "
              << (figures.neverReaderDropped ? "was dropped" : "was still connected")
              << "\n[ figures  ] a live client that talks got " << figures.talkerSentMiB
              << " MiB out before it was closed; resident memory meanwhile "
              << figures.talkerGrowthKiB / 1024.0 << " MiB more"
              << "\n[ figures  ] live clients that sent a small message, closed: "
              << figures.talkersClosed << "; slow requests all closed after "
              << figures.slowClosedAfterMs << " ms" << std::endl;
    RecordProperty("period_median_alone_ms", QString::number(alone.medianMs, 'f', 1).toStdString());
    RecordProperty("period_max_alone_ms", QString::number(alone.maxMs, 'f', 1).toStdString());
    RecordProperty("period_median_abused_ms",
                   QString::number(abused.medianMs, 'f', 1).toStdString());
    RecordProperty("period_max_abused_ms", QString::number(abused.maxMs, 'f', 1).toStdString());
    RecordProperty("passages_sent", int(sent.size()));
    RecordProperty("passages_recorded", int(recorded.size()));
}

} // namespace

OVALIS_QT_TEST_MAIN
