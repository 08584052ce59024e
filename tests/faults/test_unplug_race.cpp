// The track's USB cable pulled and plugged in again a hundred times during a
// race of eight cars: the real window with its real poll timer in a running
// event loop, the simulator unplugging its device on a schedule and keeping
// the passages of the gap. Afterwards the unit's log is held against the
// window: each device's share of what the unit delivered (written, less what
// was still unread when the cable came out) must have been read exactly, every
// passage read alone recorded exactly once, none invented, and no reset sent
// after the first connect. The unit's clock and the poll timer run the same
// number of times faster than real.
//
// OVALIS_UNPLUG_CYCLES sets the cycles (default 100), OVALIS_RACE_SPEED the
// speed factor (default 20). Each cycle is ten race seconds plugged in and
// five unplugged.
#include "RaceAudit.h"
#include "RaceLoop.h"
#include "TickStopwatch.h"
#include "sim/wire.h"
#include "support/FormFixture.h"
#include "support/SimLog.h"
#include "support/SimulatedUnit.h"
#include "support/StableDeviceLink.h"
#include "window/widgets/RawText.h"
#include "window/widgets/SimpleStatusBar.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <iostream>
#include <map>
#include <set>

namespace {

using namespace race_loop;

const char* const EightCars = "1:6000:500,2:6400:600,3:6800:600,4:7200:700,"
                              "5:7600:700,6:8000:800,7:8400:800,8:8800:200";
constexpr double PollInterval = 400;     // ms, at full speed
constexpr double PluggedRaceMs = 10'000; // each cycle, on the unit's clock
constexpr double UnpluggedRaceMs = 5'000;
constexpr double FirstUnplugMs = 2'000; // real time, after the simulator started
constexpr std::int64_t HangGuardNs = 1'000'000'000;

std::int64_t monotonicUs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

// The unit's log, as far as this run needs it.
struct UnitLog {
    std::vector<std::string> delivered;             // per device since the reset: written and read
    std::vector<std::int64_t> unplugUs;             // each unplug
    std::vector<std::int64_t> replugUs;             // each device after the first
    std::map<std::string, std::int64_t> producedUs; // telegram of each passage, when
    std::set<std::string> lostAtUnplug;             // answered but never read: lost with the cable
    int forgotten = 0;                              // dropped by the unit's full queue
    int resets = 0;
    std::string fault;
};

UnitLog readUnitLog(const QString& path) {
    UnitLog log;
    const std::optional<std::vector<SimEvent>> events = readSimLog(path);
    if (!events) {
        log.fault = "no log";
        return log;
    }
    bool reset = false;
    bool firstDevice = true;
    for (const SimEvent& event : *events) {
        if (event.isReset()) {
            ++log.resets;
            reset = true;
            log.delivered.assign(1, {});
        } else if (event.is("device")) {
            if (!firstDevice) {
                log.replugUs.push_back(event.us);
                if (reset)
                    log.delivered.emplace_back();
            }
            firstDevice = false;
        } else if (event.is("vanish")) {
            log.unplugUs.push_back(event.us);
        } else if (event.is("passage") && event.args.size() >= 2) {
            log.producedUs[sim::EncodePassage(event.passage())] = event.us;
        } else if (event.is("forgotten")) {
            ++log.forgotten;
        } else if (reset && event.is("tx")) {
            log.delivered.back() += event.bytes();
        } else if (reset && (event.is("undelivered") || event.is("dropped"))) {
            const std::string lost = event.bytes();
            for (const race_audit::Reply& r : race_audit::SplitReplies(lost))
                if (r.telegram)
                    log.lostAtUnplug.insert(lost.substr(r.begin, r.end - r.begin));
            if (event.is("undelivered")) {
                std::string& stream = log.delivered.back();
                if (!stream.ends_with(lost))
                    log.fault = "unread bytes that the unit never wrote last";
                else
                    stream.resize(stream.size() - lost.size());
            }
        }
    }
    return log;
}

std::string msText(const std::vector<double>& values) {
    if (values.empty())
        return "none";
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    auto ms = [](double v) { return QString::number(v, 'f', 1).toStdString(); };
    return "shortest " + ms(sorted.front()) + " ms, median " + ms(sorted[sorted.size() / 2]) +
           " ms, longest " + ms(sorted.back()) + " ms (" + std::to_string(sorted.size()) + ")";
}

class UnplugRace : public FormFixture {
protected:
    void TearDown() override {
        form.reset();
        simulator.stop();
    }

    // One tick, timed, and what the racer saw change with it.
    void timedTick() {
        ticks.time([this] { form->Timer1Timer(); });
        const std::int64_t now = monotonicUs();
        const bool lost = form->isLinkLost();
        if (lost && !wasLost)
            lostShownUs.push_back(now);
        if (!lost && wasLost)
            backShownUs.push_back(now);
        wasLost = lost;
        int laps = 0;
        for (int car = timing::FirstCar; car <= timing::LastCar; ++car)
            laps += form->cars()[car].LapCount;
        if (laps != lapSum)
            passageUs.push_back(now);
        lapSum = laps;
    }

    SimulatedUnit simulator{QStringLiteral(OVALIS_SIM_PATH)};
    std::unique_ptr<StableDeviceLink> link;
    QString log;
    TickStopwatch ticks;
    bool wasLost = false;
    int lapSum = 0;
    std::vector<std::int64_t> lostShownUs;
    std::vector<std::int64_t> backShownUs;
    std::vector<std::int64_t> passageUs; // ticks that recorded a passage
};

TEST_F(UnplugRace, EveryDeliveredPassageRecordedOnceWithoutAReset) {
    const double speed = fromEnvironment("OVALIS_RACE_SPEED", 20);
    const int cycles = int(fromEnvironment("OVALIS_UNPLUG_CYCLES", 100));
    const double cycleMs = (PluggedRaceMs + UnpluggedRaceMs) / speed;
    // Each unplug at another moment of the poll period, so that the time to
    // the message is measured over the whole period, not at one phase.
    QStringList unplugs;
    for (int c = 0; c < cycles; ++c) {
        const double phaseMs = std::fmod(c * 0.381966, 1.0) * PollInterval / speed;
        unplugs << QString::number((FirstUnplugMs + c * cycleMs + phaseMs) / 1000, 'f', 4) + ":" +
                       QString::number(UnpluggedRaceMs / speed / 1000, 'f', 4);
    }

    link = std::make_unique<StableDeviceLink>(dir.filePath("track").toStdString());
    log = dir.filePath("unit.log");
    ASSERT_TRUE(simulator.start(QString::fromStdString(link->path()),
                                {"--log", log, "--seed", "21", "--cars", EightCars, "--speed",
                                 QString::number(speed), "--reply-delay",
                                 QString::number(40.0 / speed), "--unplug-at", unplugs.join(',')}));

    form = std::make_unique<TForm1>(environment({{"COM9", link->path()}}));
    form->show();
    QObject::disconnect(form->Timer1, &QTimer::timeout, form.get(), &TForm1::Timer1Timer);
    QObject::connect(form->Timer1, &QTimer::timeout, form.get(), [this] { timedTick(); });
    form->ButtonListSerPorts->click();
    ASSERT_EQ(form->listBoxTexts(), QStringList({"COM9"}));
    form->setListBoxItemIndex(0);
    form->ButtonConnectSerPort->click();
    ASSERT_TRUE(form->isConnected());
    form->Timer1->setInterval(int(PollInterval / speed + 0.5));

    // Race until a while after the last replug, so the kept passages arrive.
    const int raceMs = int(FirstUnplugMs + cycles * cycleMs + PluggedRaceMs / 2 / speed);
    runEventLoop(raceMs);
    EXPECT_FALSE(form->isLinkLost()) << "plugged in at the end";
    form->ButtonConnectSerPort->click();
    ASSERT_FALSE(form->isConnected());
    simulator.stop();

    const UnitLog unit = readUnitLog(log);
    ASSERT_EQ(unit.fault, "");
    EXPECT_EQ(unit.resets, 1) << "no reset on the wire after the first connect";
    EXPECT_EQ(unit.unplugUs.size(), std::size_t(cycles));
    EXPECT_EQ(unit.delivered.size(), std::size_t(cycles) + 1) << "one stream per device";

    // The window's reads since the reset of the connect, in order.
    const QStringList raw = linesOf(form->MemoRawData);
    ASSERT_GE(raw.size(), 2);
    EXPECT_EQ(raw.mid(0, 2), QStringList({"\"=", "1$"}));
    std::vector<std::string> reads;
    for (const QString& line : raw.mid(2))
        if (line != QStringLiteral("\"?"))
            reads.push_back(bytesOfRawLine(line));

    // Each device's stream was read exactly, none across two devices.
    race_audit::Figures total;
    std::vector<race_audit::RecordedPassage> toRecord;
    std::size_t next = 0;
    for (std::size_t d = 0; d < unit.delivered.size(); ++d) {
        SCOPED_TRACE("device " + std::to_string(d));
        const std::string& stream = unit.delivered[d];
        std::vector<std::string> mine;
        std::size_t length = 0;
        while (next < reads.size() && length < stream.size()) {
            length += reads[next].size();
            mine.push_back(reads[next++]);
        }
        const race_audit::Audit audit = race_audit::AuditRace({stream}, mine);
        ASSERT_EQ(audit.mismatch, "") << "the window read what this device never delivered";
        if (d + 1 < unit.delivered.size()) {
            ASSERT_EQ(length, stream.size()) << "every delivered byte read, on this device";
        }
        const race_audit::Figures& f = audit.figures;
        total.telegramsSent += f.telegramsSent;
        total.toRecord += f.toRecord;
        total.lostTogether += f.lostTogether;
        total.lostInPieces += f.lostInPieces;
        total.unread += f.unread;
        toRecord.insert(toRecord.end(), audit.toRecord.begin(), audit.toRecord.end());
    }
    EXPECT_EQ(next, reads.size()) << "no read after the last device's stream";

    // Recorded exactly those, once each, in order.
    QStringList expected;
    std::map<int, int> passagesOfCar;
    for (const race_audit::RecordedPassage& p : toRecord) {
        expected << rawLine(QByteArray::fromStdString(p.telegram)) +
                        " Auto: " + QString::number(p.car) + " Zeit: " + QString::number(p.time);
        ++passagesOfCar[p.car];
    }
    QStringList recorded;
    for (const QString& line : linesOf(form->MemoDebugOutput))
        if (line.contains(QStringLiteral(" Auto: ")))
            recorded << line;
    EXPECT_EQ(recorded, expected);
    for (int car = timing::FirstCar; car <= timing::LastCar; ++car)
        EXPECT_EQ(form->cars()[car].LapCount, passagesOfCar[car] - 1) << "car " << car;
    EXPECT_EQ(form->MemoDebugOutput->toPlainText().count("COM9 Verbindung verloren"), cycles);
    EXPECT_EQ(form->MemoDebugOutput->toPlainText().count("COM9 wieder verbunden"), cycles);
    EXPECT_LT(ticks.longestNs(), HangGuardNs);

    // Figures: how soon the racer is told, how soon timing goes on, and what
    // the unit kept through the gaps.
    std::vector<double> toMessage;
    std::vector<double> toPassage;
    for (std::size_t c = 0; c < unit.unplugUs.size(); ++c) {
        const auto shown =
            std::lower_bound(lostShownUs.begin(), lostShownUs.end(), unit.unplugUs[c]);
        if (shown != lostShownUs.end())
            toMessage.push_back(double(*shown - unit.unplugUs[c]) / 1000);
    }
    for (std::size_t c = 0; c < unit.replugUs.size(); ++c) {
        const auto first = std::lower_bound(passageUs.begin(), passageUs.end(), unit.replugUs[c]);
        if (first != passageUs.end())
            toPassage.push_back(double(*first - unit.replugUs[c]) / 1000);
    }
    int producedUnplugged = 0;
    int kept = 0;
    std::set<std::string> deliveredTelegrams;
    for (const std::string& stream : unit.delivered)
        for (const race_audit::Reply& r : race_audit::SplitReplies(stream))
            if (r.telegram)
                deliveredTelegrams.insert(stream.substr(r.begin, r.end - r.begin));
    for (const auto& [telegram, us] : unit.producedUs) {
        for (std::size_t c = 0; c < unit.unplugUs.size() && c < unit.replugUs.size(); ++c) {
            if (us >= unit.unplugUs[c] && us < unit.replugUs[c]) {
                ++producedUnplugged;
                kept += deliveredTelegrams.count(telegram) ? 1 : 0;
            }
        }
    }
    std::cout << "[ figures  ] " << cycles << " unplug cycles at speed " << speed << " (poll every "
              << PollInterval / speed << " ms): "
              << "\n[ figures  ]   unplug to \"Verbindung verloren\": " << msText(toMessage)
              << "\n[ figures  ]   replug to the first recorded passage: " << msText(toPassage)
              << "\n[ figures  ]   passages produced while unplugged " << producedUnplugged
              << ", kept and delivered after the replug " << kept << ", forgotten (queue full) "
              << unit.forgotten << ", lost with the cable (answered, never read) "
              << unit.lostAtUnplug.size() << "\n[ figures  ]   telegrams delivered "
              << total.telegramsSent << ", recorded " << recorded.size()
              << ", lost with another reply in one read " << total.lostTogether << ", in pieces "
              << total.lostInPieces << ", unread at the end " << total.unread
              << "\n[ figures  ]   ticks: " << ticks.summary() << std::endl;
    RecordProperty("passages_recorded", int(recorded.size()));
    RecordProperty("kept_while_unplugged", kept);
    RecordProperty("longest_tick_us", int(ticks.longestNs() / 1000));
}

} // namespace

OVALIS_QT_TEST_MAIN
