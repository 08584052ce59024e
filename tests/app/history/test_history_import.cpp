// Race files taken into the records database by the real ovalis-report:
// the report's own fixtures (a practice and a race that ended), imported
// twice, grown and imported again, and a race the live view wrote before
// its file is imported; the classification the database keeps is the one
// the report reads from the file. Then the evening, a driver's evenings and
// the evening sheet read back from the database.
#include "HistoryFixture.h"
#include "RaceDrive.h"
#include "history/HistoryQueries.h"
#include "history/HistoryView.h"
#include "record/RaceRecord.h"
#include "report/history_import.h"
#include "report/race_csv.h"
#include "report/session.h"
#include "support/ProgrammeDrive.h"
#include "support/RaceRows.h"

#include "timing/classification.h"
#include "timing/race_record_line.h"
#include "timing/run.h"
#include "timing/start_lights.h"

#include <QImage>
#include <QProcess>

#include <cstdlib>
#include <fstream>
#include <memory>

using namespace history;

namespace {

// The passages' wall clock follows the unit's: the import tells the files
// apart by it.
constexpr race_rows::WallClockOf Clock = race_rows::eightPlusUnit;
using race_rows::placed;

// The report suite's short practice: three cars, car 5 without a name.
std::string shortRace() {
    // Ten passages in all, the number the import tests expect. The header is the plain one,
    // without the switch that the race below sets.
    return timing::recordHeader() + race_rows::shortPracticeRows<Clock>();
}

// The report suite's race that ended: Ann wins; Cleo, a lap down, takes the
// flag before Bea; Dora stopped.
std::string finishedRace() {
    // Thirteen passages. Ann's three timed laps run 21000, 26000, 31000, 35500. Cleo takes the
    // flag at 35800 with two laps and Bea at 36500 with three, and both rows say 2: each gives the
    // place at that moment, and Bea then moves ahead of Cleo. Ann's crossing at 39000 comes after
    // her flag.
    return timing::recordHeader(true) + placed<Clock>(1, "Ann", 21000, {}, 0, {}) +
           placed<Clock>(2, "Bea", 21200, {}, 0, {}) + placed<Clock>(3, "Cleo", 21300, {}, 0, {}) +
           placed<Clock>(4, "Dora", 21400, {}, 0, {}) +
           placed<Clock>(1, "Ann", 26000, 5000, 1, {}) +
           placed<Clock>(2, "Bea", 26400, 5200, 1, {}) +
           placed<Clock>(3, "Cleo", 28300, 7000, 1, {}) +
           placed<Clock>(1, "Ann", 31000, 5000, 2, 5000) +
           placed<Clock>(2, "Bea", 31600, 5200, 2, 5200) +
           placed<Clock>(1, "Ann", 35500, 4500, 3, 4500, 1) +
           placed<Clock>(3, "Cleo", 35800, 7500, 2, 7500, 2) +
           placed<Clock>(2, "Bea", 36500, 4900, 3, 4900, 2) +
           placed<Clock>(1, "Ann", 39000, 3500, 4, 3500);
}

// A code of -1 stands for a run that gave no exit code of its own, so it differs from the 0 and 1
// the tests expect.
struct ProgramRun {
    int code = -1;
    std::string out;
    std::string err;
};

// The report runs as a process of its own and opens the folder's database itself, so a test must
// have closed its own HistoryDatabase or live view first, unless it is the refusal that it wants
// to see.
ProgramRun runReport(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(OVALIS_REPORT_PATH), arguments);
    if (!process.waitForFinished(30000))
        return {-1, "", "ovalis-report did not end within 30 s"};
    // After a crash exitCode() means nothing, so such a run is turned into -1 and its output is
    // kept for the message.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

// The same for the PDF programs, which are looked up by name on the PATH.
ProgramRun tool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000))
        return {-1, "", program.toStdString() + " did not end within 30 s"};
    return {process.exitCode(), process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

// A live records view on the folder, its clock at 20:00 on 15 Dec 2026,
// its status lines into said.
std::unique_ptr<HistoryView> liveView(const fs::path& folder, std::vector<std::string>& said,
                                      timing::RaceRule rule = {}) {
    // The clock stands still, so everything the view stamps gets the same second. The view keeps a
    // reference to said, which therefore has to be declared before it and outlive it. Without a
    // rule it is open practice.
    HistorySettings settings;
    settings.folder = folder;
    settings.rule = rule;
    return std::make_unique<HistoryView>(
        settings, [&said](const std::string& line) { said.push_back(line); },
        [] { return std::chrono::system_clock::from_time_t(1797364800); });
}

class HistoryImport : public testing::Test {
protected:
    // The reports print local times and the expected texts have fixed hours, so the zone is
    // pinned. It is set in the environment, which the started ovalis-report inherits; tzset()
    // makes this process take it up as well.
    HistoryImport() {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        fs::create_directory(races());
    }
    // A folder below the temporary one, so that the charts and sheets a test writes next to it do
    // not mix with the race files.
    fs::path races() const { return temp.path() / "races"; }
    QString racesArg() const { return QString::fromStdString(races().string()); }
    void write(const std::string& name, const std::string& text) {
        writeBytes((races() / name).string(), text);
    }
    ProgramRun import() { return runReport({QStringLiteral("--import"), racesArg()}); }

    TempFolder temp;
};

// An evening of the race director's programme on a real timing::Run: its
// files written by the real race record as the window hands it the run's
// events and marks (a session's passages only), and, when asked, the live
// view fed the same events. From 20:00 on the wall clock, the unit's clock
// 50 s ahead of the owner's.
class DirectedEvening {
public:
    // The callbacks hold this object's address, so it has to stay where it was built; the tests
    // keep it as a local and pass it by reference.
    DirectedEvening(const fs::path& folder, bool live)
        : record_(folder, [this](const std::string& line) { said.push_back(line); },
                  {{}, [this] { return wall(); }, std::chrono::steady_clock::now}) {
        run_.setProgramme(
            timing::Programme({programme_drive::qualifying(1), programme_drive::race(3, 0, 5),
                               programme_drive::race(5)}));
        if (live) {
            HistorySettings settings;
            settings.folder = folder;
            view_ = std::make_unique<HistoryView>(
                settings, [this](const std::string& line) { said.push_back(line); },
                [this] { return wall(); });
        }
        // This reset belongs to no session: the view hears of it, but no file is begun and
        // recorded gets no entry.
        reset(run_.reset(now_)); // the connect's, before the first start
    }
    // The session's start and its lights out.
    void start(std::int64_t at) {
        // Time is first brought up to the start, so that whatever fell due before it happens
        // before it. The ticks then go 100 ms past the lights' time, so the tick that puts them
        // out is among them.
        ticksTo(at);
        reset(run_.start(now_));
        ticksTo(at + timing::StartLights::OutAfter + 100);
    }
    // Plays one crossing in the window's order: the run judges it, its marks go to the record, the
    // view gets the event, and then the record gets the passage.
    void pass(int car, std::int64_t at) {
        ticksTo(at);
        const char* names[] = {"", "Anna", "Ben", "Lena"};
        // The unit's time is the evening's plus 50 s, for example 57500 for a crossing at 7500, so
        // a mix-up of the two clocks would show in the results.
        const timing::LapEvent lap =
            run_.passage(timing::Passage{car, std::int32_t(at) + 50000}, names[car], now_);
        handMarks();
        if (view_)
            view_->lap(lap);
        // The view is handed every event and has to sort them itself, while the file is spared the
        // crossings outside a session. The check also guards recorded.back(), as recorded is empty
        // until the first session has started.
        if (lap.counted && !lap.outsideSession) {
            record_.passage(lap);
            ++recorded.back();
        }
    }
    // The view is told directly, the race record through the marks that handMarks passes on. The
    // ASSERTs leave just this method, so the caller has to look for fatal failures itself.
    void strike(int car) {
        const timing::Run::Strike taken = run_.strikeLap(car, now_);
        ASSERT_EQ(taken.refusal, "");
        ASSERT_TRUE(taken.event);
        if (view_)
            view_->struck(*taken.event);
        handMarks();
    }
    // Calls made on the control raise marks but do not pass them on, so whoever gives a penalty or
    // aborts through it has to call handMarks() afterwards.
    timing::RaceControl& control() { return run_.control(); }
    void handMarks() {
        for (const timing::SessionMark& mark : run_.control().takeMarks())
            record_.mark(mark);
    }
    void close() {
        // The view is destroyed and not merely told of the end, so that the database is free for
        // the ovalis-report that the test starts next.
        if (view_) {
            view_->closing(run_.race());
            view_.reset();
        }
        record_.finish();
    }

    std::vector<std::string> said;
    // Gets an entry with each session's start, so index i belongs to the i-th race file by time.
    std::vector<int> recorded; // the passages of each session's file

private:
    // The evening's milliseconds count from 20:00: a start at 100000 is 20:01:40 in the file's
    // name and in the database.
    std::chrono::system_clock::time_point wall() const {
        return std::chrono::system_clock::from_time_t(1797364800) + std::chrono::milliseconds(now_);
    }
    // Runs the clock in steps of 100 ms and hands over marks after every tick, as a session can
    // also end without a crossing. A rest below 100 ms passes without a tick: from 7500 to 8020
    // there are five. An earlier time sets now_ back and ticks nothing.
    void ticksTo(std::int64_t at) {
        for (; now_ + 100 <= at; now_ += 100) {
            run_.tick(now_ + 100, true);
            handMarks();
        }
        now_ = at;
    }
    // Both sides learn of a reset here. The view gets each one, the record those that begin a
    // session, and the marks follow once the new file has been started, so that they land in it.
    void reset(const timing::ResetEvent& event) {
        if (view_)
            view_->reset(event);
        if (event.outsideSession)
            return;
        if (event.session) {
            record_.startSession(*event.session);
            recorded.push_back(0);
        } else {
            record_.startRace();
        }
        handMarks();
    }

    // Together with said these are declared before record_ and view_, whose callbacks read them;
    // members are built in this order and destroyed in reverse.
    timing::Run run_;
    std::int64_t now_ = 0;
    record::RaceRecord record_;
    std::unique_ptr<HistoryView> view_;
};

// A qualifying of a minute, a race of three laps with Lena's jump start
// (+5 s), a ghost lap of Anna's taken back and a penalty for Ben, then a
// race broken off; cars cross before the first start and between the
// sessions, where no session's file takes them.
void driveAnEvening(DirectedEvening& evening) {
    evening.pass(2, 500); // warming up
    evening.start(1000);
    // Ten rounds, from 7500 to 70500, make the 30 passages of the first file. The division grows
    // by one each round, so Ben gains 80 ms every time and laps in 6920 against the others' 7000.
    for (std::int64_t t = 7500; t < 71000; t += 7000) {
        evening.pass(1, t);
        evening.pass(2, t + 600 - (t / 7000) * 80);
        evening.pass(3, t + 1000);
    }
    ASSERT_EQ(evening.control().programme().state(), timing::SessionState::Finished);
    evening.pass(1, 80000); // between the sessions
    evening.start(100000);
    // The times of this race add up to 13 passages: four of Lena's, four of Ben's and five of
    // Anna's with the ghost.
    evening.pass(3, 102000); // in the countdown: a jump start
    evening.pass(2, 106300);
    evening.pass(1, 106400);
    evening.pass(3, 111000);
    evening.pass(2, 113300);
    evening.pass(1, 113400);
    // This comes 1600 after her last crossing. It is struck at once, so her next one at 120400 is
    // timed from 113400 and is a lap of 7000.
    evening.pass(1, 115000); // a ghost
    evening.strike(1);
    evening.pass(3, 118000);
    evening.pass(2, 120300);
    evening.pass(1, 120400);
    evening.pass(3, 125000);
    evening.pass(2, 127300);
    evening.pass(1, 127350);
    // Given after Anna has crossed for the last time: the penalty changes the result without any
    // further passage. The call goes past the evening's own methods, hence the handMarks() after
    // it.
    ASSERT_EQ(evening.control().penalty(2, timing::PenaltyKind::FiveSeconds, "Abkürzung"), "");
    evening.handMarks();
    ASSERT_EQ(evening.control().programme().state(), timing::SessionState::Finished);
    evening.start(200000);
    evening.pass(1, 206500);
    evening.pass(2, 207000);
    // Two crossings and no lap, then the break-off; the file has to carry that mark for the import
    // to show the race as aborted.
    ASSERT_EQ(evening.control().abort(), "");
    evening.handMarks();
    evening.close();
}

// The folder may also hold the database and its companions, so the ending decides. The names begin
// with date and time, and the tests rely on getting them in that order.
std::vector<std::string> raceFileNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const std::string& name : filesOf(folder))
        if (name.size() > 4 && name.substr(name.size() - 4) == ".csv")
            names.push_back(name);
    return names;
}

} // namespace

// The second run must recognise both files by their content in the database and add nothing, which
// the total of 10 + 13 = 23 laps confirms.
TEST_F(HistoryImport, TheFixturesClassificationIsTheReportsAndASecondImportCountsOnce) {
    write("2026-12-15_20-00-00.csv", shortRace());
    write("2026-12-15_20-00-21.csv", finishedRace());
    const ProgramRun first = import();
    EXPECT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(first.out, "2026-12-15_20-00-00.csv: übernommen, 10 Durchgänge\n"
                         "2026-12-15_20-00-21.csv: übernommen, 13 Durchgänge\n");
    const ProgramRun second = import();
    EXPECT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(second.out, "2026-12-15_20-00-00.csv: schon übernommen\n"
                          "2026-12-15_20-00-21.csv: schon übernommen\n");
    FileLook look(races() / DatabaseFileName);
    EXPECT_EQ(look.value(QStringLiteral("SELECT count(*) FROM laps")), "23");
    const std::vector<HeldSession> sessions = sessionsOf(look.db(), "2026-12-15");
    ASSERT_EQ(sessions.size(), 2u);
    const std::string texts[] = {shortRace(), finishedRace()};
    // The expected rows are worked out by the report's own code from the same text, so database
    // and report are held against each other and not against a copied table.
    for (std::size_t i = 0; i < 2; ++i) {
        auto parsed = report::parseRaceRecord(texts[i]);
        ASSERT_TRUE(std::holds_alternative<report::RaceData>(parsed));
        EXPECT_EQ(sessions[i].rows, report::classifiedRows(std::get<report::RaceData>(parsed)))
            << "session " << i;
    }
    EXPECT_EQ(sessions[0].kind, "training");
    EXPECT_EQ(sessions[0].started, "2026-12-15T20:00:00.000") << "the file's name";
    // Car 5 has no name in the file and gets one made from its number.
    EXPECT_EQ(sessions[0].rows[2].driver, "Auto 5");
    EXPECT_EQ(sessions[1].kind, "race");
    EXPECT_FALSE(sessions[1].aborted);
    // The total counts from Ann's first crossing and not from Bea's own: 36500 - 21000 = 15500.
    // Three laps put her before Cleo's two, although Cleo took the flag first.
    EXPECT_EQ(sessions[1].rows[1], (ClassifiedRow{2, 2, "Bea", 3, 15500, 4900, true}));
    // Dora crossed once, so she has no lap and neither total nor best: the values are absent, not
    // zero.
    EXPECT_EQ(sessions[1].rows[3],
              (ClassifiedRow{4, 4, "Dora", 0, std::nullopt, std::nullopt, false}));
}

TEST_F(HistoryImport, AFileThatGrewSinceReplacesItsSessionAndOthersAreRefusedAlone) {
    const std::string text = shortRace();
    // Cuts the text at the sixth passage, which gives the file as it stood in the middle of the
    // session.
    const std::size_t cut = text.find("2026-12-15T20:00:12"); // after five passages
    write("2026-12-15_20-00-00.csv", text.substr(0, cut));
    write("notes.csv", "no,record\r\n");
    const ProgramRun first = import();
    // One refused file makes the exit code 1, yet the other has been taken in all the same.
    EXPECT_EQ(first.code, 1);
    EXPECT_NE(first.out.find("2026-12-15_20-00-00.csv: übernommen, 5 Durchgänge"),
              std::string::npos)
        << first.out;
    EXPECT_NE(first.err.find("ovalis-report: notes.csv: kein Rennprotokoll (Zeile 1: "),
              std::string::npos)
        << first.err;
    // Same name and same first passages, but more of them now: the import has to replace the
    // session it already holds and not set a second one beside it.
    write("2026-12-15_20-00-00.csv", text);
    const ProgramRun grown = import();
    EXPECT_NE(grown.out.find("2026-12-15_20-00-00.csv: ersetzt, 10 Durchgänge"), std::string::npos)
        << grown.out;
    FileLook look(races() / DatabaseFileName);
    // One session, ten laps and three classified cars: nothing of the five-passage version is left
    // over.
    EXPECT_EQ(look.value(QStringLiteral("SELECT count(*) FROM sessions")), "1");
    EXPECT_EQ(look.value(QStringLiteral("SELECT count(*) FROM laps")), "10");
    EXPECT_EQ(look.value(QStringLiteral("SELECT count(*) FROM classification")), "3");
}

// The view lives in an inner block, so its database is closed before the import starts. It writes
// three passages with the names and unit times that shortRace() begins with; by these the import
// recognises the session and replaces it.
TEST_F(HistoryImport, ARaceTheLiveViewWroteCountsOnceWhenItsFileIsImported) {
    {
        std::vector<std::string> said;
        const auto view = liveView(races(), said);
        RaceDrive drive;
        view->reset(drive.reset());
        view->lap(drive.pass(1, "Smith, Ann", 1000));
        view->lap(drive.pass(2, "Bea", 1500));
        view->lap(drive.pass(1, "Smith, Ann", 7000));
        view->closing(drive.race());
        ASSERT_TRUE(said.empty()) << joined(said);
    }
    // The race file of the same race has the passages the live view wrote,
    // and (cut by a kill of the live view, say) more.
    write("2026-12-15_20-00-00.csv", shortRace());
    const ProgramRun run = import();
    EXPECT_EQ(run.out, "2026-12-15_20-00-00.csv: ersetzt, 10 Durchgänge\n") << run.err;
    // Once replaced, the session counts as imported from this file, and a further run leaves it
    // alone.
    EXPECT_EQ(import().out, "2026-12-15_20-00-00.csv: schon übernommen\n");
    FileLook look(races() / DatabaseFileName);
    EXPECT_EQ(look.value(QStringLiteral("SELECT count(*) FROM sessions")), "1");
}

// "Runde streichen" during the evening: the report reads the file without
// the ghost, in the session's classification, the evening's table and the
// driver's evenings alike.
TEST_F(HistoryImport, AStruckLapIsInNoReport) {
    {
        std::vector<std::string> said;
        const auto view = liveView(races(), said);
        // The figures arrive through the event loop, so it has to be kept running until the view
        // says that it has loaded.
        ASSERT_TRUE(eventsUntil([&] { return view->loaded(); }))
            << "the new file's figures did not arrive within 10 s";
        RaceDrive drive(timing::Session{});
        bool running = false;
        view->reset(drive.start(running));
        ASSERT_TRUE(running) << "the session's lights went out";
        // Anna's laps are 17700 - 10000 = 7700 and then 20900 - 17700 = 3200, which is the ghost.
        // After the strike her crossing at 25900 is timed from 17700 and gives 8200.
        for (const auto& [car, unit] : std::initializer_list<std::pair<int, std::int32_t>>{
                 {1, 10000}, {2, 10500}, {1, 17700}, {2, 18700}, {1, 20900}})
            view->lap(drive.pass(car, car == 1 ? "Anna" : "Ben", unit));
        view->struck(*drive.strike(1)); // the ghost of 3,200
        view->lap(drive.pass(1, "Anna", 25900));
        view->closing(drive.race());
        ASSERT_TRUE(said.empty()) << joined(said);
    }
    const ProgramRun evening = runReport({QStringLiteral("--evening"), QStringLiteral("2026-12-15"),
                                          QStringLiteral("--records"), racesArg()});
    EXPECT_EQ(evening.code, 0) << evening.err;
    EXPECT_EQ(evening.out.find("3.200"), std::string::npos) << evening.out;
    // Her laps of 7,700 (the first, which sets no best) and 8,200.
    EXPECT_NE(
        evening.out.find("    1  Anna                       2          15.900            8.200\n"),
        std::string::npos)
        << evening.out;
    const ProgramRun driver = runReport({QStringLiteral("--driver"), QStringLiteral("Anna"),
                                         QStringLiteral("--records"), racesArg()});
    EXPECT_EQ(driver.code, 0) << driver.err;
    // The driver's list gives 7.700 where the evening's table gives 8.200: the records count her
    // first timed lap, the session's classification does not. The text from the chart's line on is
    // left out of the comparison.
    EXPECT_EQ(
        driver.out.substr(0, driver.out.find("\nDiagramm")),
        "Fahrer Anna auf Strecke\nAbend       Beste Runde [s]\n15.12.2026            7.700\n");
}

// The live view and the race record follow the same passages; the report
// of the record's file and the database's classification agree, for a
// race whose cars cross the line first at different times (the totals
// run from the race's start) and for open practice.
TEST_F(HistoryImport, TheLiveViewsClassificationIsTheReportsOfTheRaceFile) {
    struct Case {
        const char* what;
        timing::RaceRule rule;
    };
    const Case cases[] = {{"a race of three laps", {3, 0}}, {"open practice", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One folder per rule, so each holds one race file and one session.
        const fs::path folder = temp.path() / (c.rule.on() ? "race" : "practice");
        std::vector<std::string> said;
        record::RaceRecord file(folder, [&](const std::string& line) { said.push_back(line); }, {});
        // Has to come before startRace(), since the file is begun there.
        if (c.rule.on())
            file.withPlaces();
        file.startRace();
        const auto view = liveView(folder, said, c.rule);
        RaceDrive drive(c.rule);
        view->reset(drive.reset());
        // Listed in the order of arrival, which is not quite that of the unit's times: Cleo's
        // 16500 follows Anna's 18000.
        const std::pair<int, std::int32_t> passages[] = {
            {1, 1000},  {2, 1400},  {3, 2100},  {1, 7000},  {2, 7600},  {3, 9000},
            {1, 12600}, {2, 13100}, {1, 18000}, {3, 16500}, {2, 18900}, {3, 23800}};
        const char* names[] = {"", "Anna", "Ben", "Cleo"};
        for (const auto& [car, unit] : passages) {
            // Record and view are given the very same event, so any difference between their
            // results comes from what they do with it.
            const timing::LapEvent event = drive.pass(car, names[car], unit);
            file.passage(event);
            view->lap(event);
        }
        view->closing(drive.race());
        file.finish();
        ASSERT_TRUE(said.empty()) << joined(said);
        // The record gets no clock from the test here, so the file's name is not known beforehand
        // and it is found by its ending.
        std::vector<std::string> csv;
        for (const std::string& name : filesOf(folder))
            if (name.size() > 4 && name.substr(name.size() - 4) == ".csv")
                csv.push_back(name);
        ASSERT_EQ(csv.size(), 1u) << joined(filesOf(folder));
        auto parsed = report::parseRaceRecord(readBytes((folder / csv[0]).string()));
        ASSERT_TRUE(std::holds_alternative<report::RaceData>(parsed));
        FileLook look(folder / DatabaseFileName);
        const std::vector<HeldSession> sessions = sessionsOf(look.db(), "2026-12-15");
        ASSERT_EQ(sessions.size(), 1u);
        const std::vector<ClassifiedRow> fromFile =
            report::classifiedRows(std::get<report::RaceData>(parsed));
        EXPECT_EQ(sessions[0].rows, fromFile);
        ASSERT_GE(fromFile.size(), 2u);
        EXPECT_EQ(fromFile[1].car, 2);
        // 18900 - 1000 = 17900; counted from Ben's own first crossing at 1400 it would be 17500.
        // Both rules have to give this figure.
        EXPECT_EQ(fromFile[1].totalTime, std::optional<std::int64_t>(17900))
            << "Ben's total runs from Anna's first crossing, the race's start";
    }
}

// The race director's evening imported from its files: each session by
// its kind and rule, its passages (no mark is one; the ghost is kept,
// struck), its end, and the classification the report reads from the file.
TEST_F(HistoryImport, AnEveningOfSessionFilesIsImportedAsTheReportReadsIt) {
    // No live view this time, so everything in the database comes from the files.
    DirectedEvening evening(races(), false);
    driveAnEvening(evening);
    // An ASSERT that fails inside driveAnEvening leaves that function but not this test, so it is
    // asked for here before the results are used.
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    ASSERT_TRUE(evening.said.empty()) << joined(evening.said);
    const std::vector<std::string> files = raceFileNames(races());
    ASSERT_EQ(files.size(), 3u) << joined(filesOf(races()));
    // The first ten characters are the date; the rest gives the start on the evening's clock, 1000
    // ms after 20:00, and the kind of session.
    EXPECT_EQ(files[0].substr(10), "_20-00-01_qualifying.csv");
    EXPECT_EQ(files[2].substr(10), "_20-03-20_race.csv");
    ASSERT_EQ(evening.recorded, (std::vector<int>{30, 13, 2}));

    const ProgramRun first = import();
    EXPECT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(first.out, files[0] + ": übernommen, 30 Durchgänge\n" + files[1] +
                             ": übernommen, 13 Durchgänge\n" + files[2] +
                             ": übernommen, 2 Durchgänge\n")
        << first.err;
    const ProgramRun second = import();
    EXPECT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(second.out, files[0] + ": schon übernommen\n" + files[1] + ": schon übernommen\n" +
                              files[2] + ": schon übernommen\n");

    FileLook look(races() / DatabaseFileName);
    // 30 + 13 + 2: the two crossings outside a session are in none of the files.
    EXPECT_EQ(look.value(QStringLiteral("SELECT count(*) FROM laps")), "45");
    const std::vector<HeldSession> sessions = sessionsOf(look.db(), "2026-12-15");
    ASSERT_EQ(sessions.size(), 3u);
    struct Expected {
        const char* kind;
        const char* rule;
        const char* started;
        bool aborted;
    };
    const Expected expected[] = {{"qualifying", "Minutes=1", "2026-12-15T20:00:01.000", false},
                                 {"race", "Laps=3", "2026-12-15T20:01:40.000", false},
                                 {"race", "Laps=5", "2026-12-15T20:03:20.000", true}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(files[i]);
        EXPECT_EQ(sessions[i].kind, expected[i].kind);
        EXPECT_EQ(sessions[i].rule, expected[i].rule);
        EXPECT_EQ(sessions[i].started, expected[i].started);
        EXPECT_EQ(sessions[i].aborted, expected[i].aborted);
        EXPECT_EQ(sessions[i].passages, evening.recorded[i]);
        // The report's rule for the same file: its log and timing::classify.
        auto parsed = report::parseRaceRecord(readBytes((races() / files[i]).string()));
        ASSERT_TRUE(std::holds_alternative<report::RaceData>(parsed));
        const report::RaceData& race = std::get<report::RaceData>(parsed);
        // Classifies the file by way of its session log, marks included, so penalties and strikes
        // have to come out the same in the stored rows.
        const std::vector<timing::ClassifiedCar> cars =
            timing::classify(report::sessionLogOf(race));
        ASSERT_EQ(sessions[i].rows.size(), cars.size());
        for (std::size_t r = 0; r < cars.size(); ++r) {
            const ClassifiedRow& row = sessions[i].rows[r];
            EXPECT_EQ(row.place, cars[r].place) << r;
            EXPECT_EQ(row.car, cars[r].car) << r;
            EXPECT_EQ(row.driver, race.driverOf(cars[r].car)) << r;
            EXPECT_EQ(row.laps, cars[r].laps) << r;
            EXPECT_EQ(row.totalTime, std::optional<std::int64_t>(cars[r].totalTime)) << r;
            EXPECT_EQ(row.bestLap, cars[r].bestLap) << r;
            EXPECT_EQ(row.finished, cars[r].finished) << r;
        }
    }
    // The race: Anna wins, Lena's +5 s for her jump start puts her behind;
    // Anna's ghost lap of 1,600 is in no figure and no lap count.
    EXPECT_EQ(sessions[1].rows[0], (ClassifiedRow{1, 1, "Anna", 3, 21350, 6950, true}));
    EXPECT_EQ(sessions[1].rows[1], (ClassifiedRow{2, 3, "Lena", 3, 24000, 7000, true}));
    EXPECT_EQ(sessions[1].rows[2], (ClassifiedRow{3, 2, "Ben", 3, 26300, 7000, true}));
    // The inner query sorts the rows before they are joined into one text. Number 2 is expected
    // twice, first for the struck ghost of 1600 and then for the lap that took its place.
    const QString raceLaps = QStringLiteral(
        "SELECT group_concat(lap_number || ':' || ifnull(lap_ms, '-') || ':' || struck, ' ')"
        " FROM (SELECT * FROM laps WHERE session = %1 AND car = 1 ORDER BY id)");
    EXPECT_EQ(look.value(raceLaps.arg(sessions[1].id)),
              "0:-:0 1:7000:0 2:1600:1 2:7000:0 3:6950:0");
    EXPECT_EQ(look.value(QStringLiteral("SELECT count(*) FROM laps WHERE struck = 1")), "1");

    const ProgramRun listed = runReport({QStringLiteral("--evening"), QStringLiteral("2026-12-15"),
                                         QStringLiteral("--records"), racesArg()});
    EXPECT_EQ(listed.code, 0) << listed.err;
    for (const char* part :
         {"Qualifying 20:00 auf Strecke (Minutes=1)\n", "Rennen 20:01 auf Strecke (Laps=3)\n",
          "Rennen 20:03 auf Strecke (Laps=5), abgebrochen\n",
          "    2  Lena                       3          24.000            7.000\n"})
        EXPECT_NE(listed.out.find(part), std::string::npos) << part << "\n" << listed.out;
    // The struck lap stays in the database but must not show up in the printed evening.
    EXPECT_EQ(listed.out.find("1.600"), std::string::npos) << listed.out;
}

// The same evening with the live view on: its files, imported afterwards,
// are the sessions it wrote, each known by its first passage; nothing is
// added, and the passages between the sessions are in neither.
TEST_F(HistoryImport, ALiveEveningsSessionFilesAddNothing) {
    DirectedEvening evening(races(), true);
    driveAnEvening(evening);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    ASSERT_TRUE(evening.said.empty()) << joined(evening.said);
    const std::vector<std::string> files = raceFileNames(races());
    ASSERT_EQ(files.size(), 3u) << joined(filesOf(races()));
    // The keys are read before the import runs, so they are the ones the live view wrote. The
    // inner block closes this connection before ovalis-report opens the file.
    std::vector<std::string> keys;
    {
        FileLook look(races() / DatabaseFileName);
        keys = look.column(QStringLiteral("SELECT source_key FROM sessions ORDER BY id"));
        EXPECT_EQ(look.value(QStringLiteral("SELECT count(*) FROM laps WHERE struck = 1")), "1");
    }
    ASSERT_EQ(keys.size(), 3u) << joined(keys);
    // Works out each file's key as the import does and compares it with the stored one. Equal keys
    // are what lets the import answer that a session is already there.
    for (std::size_t i = 0; i < 3; ++i) {
        std::ifstream in(races() / files[i], std::ios::binary);
        const auto read = report::importedRace(in, files[i]);
        ASSERT_TRUE(std::holds_alternative<report::ImportedRace>(read)) << files[i];
        EXPECT_EQ(std::get<report::ImportedRace>(read).start.key, keys[i]) << files[i];
    }
    const ProgramRun run = import();
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, files[0] + ": schon übernommen\n" + files[1] + ": schon übernommen\n" +
                           files[2] + ": schon übernommen\n");
    FileLook look(races() / DatabaseFileName);
    EXPECT_EQ(look.value(QStringLiteral("SELECT count(*) FROM sessions")), "3");
    // Still 45. The view was also handed the crossings at 500 and 80000, so it has to have left
    // them out by itself.
    EXPECT_EQ(look.value(QStringLiteral("SELECT count(*) FROM laps")), "45");
    EXPECT_EQ(look.column(QStringLiteral("SELECT kind FROM sessions ORDER BY id")),
              (std::vector<std::string>{"qualifying", "race", "race"}));
}

TEST_F(HistoryImport, AnImportWhileOvalisWritesTheFolderIsRefused) {
    // Stays open until the end of the test, in the place of a running Ovalis, while the import
    // tries the same folder from another process.
    HistoryDatabase live;
    std::vector<std::string> lines;
    ASSERT_TRUE(live.open(races(), "Strecke", lines));
    write("2026-12-15_20-00-00.csv", shortRace());
    const ProgramRun run = import();
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("ovalis-report: Rekorde: " + (races() / DatabaseFileName).string() +
                           " wird schon von einem anderen Ovalis benutzt"),
              std::string::npos)
        << run.err;
}

// Follows the same two race files through every way of reading them back: the evening's table, the
// driver's list with its chart, and the sheet as a PDF.
TEST_F(HistoryImport, TheEveningADriversEveningsAndTheSheetReadBack) {
    write("2026-12-15_20-00-00.csv", shortRace());
    write("2026-12-15_20-00-21.csv", finishedRace());
    ASSERT_EQ(import().code, 0);
    const ProgramRun evening = runReport({QStringLiteral("--evening"), QStringLiteral("2026-12-15"),
                                          QStringLiteral("--records"), racesArg()});
    EXPECT_EQ(evening.code, 0) << evening.err;
    for (const char* part :
         {"Abend 15.12.2026\n", "Training 20:00 auf Strecke\n", "Rennen 20:00 auf Strecke\n",
          "Abendwertung\n", "    1  Ann                       10      1       1            4.500\n",
          "    4  Dora                       5      0       1                -\n",
          "    4  Dora                       0               -                -  nicht im Ziel\n"})
        EXPECT_NE(evening.out.find(part), std::string::npos) << part << "\n" << evening.out;
    // An evening without sessions still gets its heading and a line saying so.
    const ProgramRun empty = runReport({QStringLiteral("--evening"), QStringLiteral("2026-12-16"),
                                        QStringLiteral("--records"), racesArg()});
    EXPECT_EQ(empty.out, "Abend 16.12.2026\nkeine Sitzungen\n");

    const QString chart = QString::fromStdString((temp.path() / "bea.png").string());
    const ProgramRun driver =
        runReport({QStringLiteral("--driver"), QStringLiteral("Bea"), QStringLiteral("--records"),
                   racesArg(), QStringLiteral("-o"), chart});
    EXPECT_EQ(driver.code, 0) << driver.err;
    EXPECT_EQ(driver.out.substr(0, driver.out.find("\nDiagramm")),
              "Fahrer Bea auf Strecke\nAbend       Beste Runde [s]\n15.12.2026            4.900\n");
    const QImage image(chart);
    EXPECT_EQ(image.size(), QSize(1280, 720));

    // Asks for two evenings in one sheet, the second of them without sessions, which has to give a
    // page all the same.
    const QString sheet = QString::fromStdString((temp.path() / "abend.pdf").string());
    const ProgramRun pdf =
        runReport({QStringLiteral("--evening"), QStringLiteral("2026-12-15"),
                   QStringLiteral("--evening"), QStringLiteral("2026-12-16"),
                   QStringLiteral("--records"), racesArg(), QStringLiteral("-o"), sheet});
    EXPECT_EQ(pdf.code, 0) << pdf.err;
    const ProgramRun text =
        tool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), sheet, QStringLiteral("-")});
    if (text.code != 0 && text.err.find("did not") == std::string::npos &&
        !fs::exists("/usr/bin/pdftotext"))
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    EXPECT_EQ(text.code, 0) << text.err;
    for (const char* part : {"Abend 15.12.2026", "Abendwertung", "Smith, Ann", "nicht im Ziel",
                             "Beste Runde je Abend", "Abend 16.12.2026"})
        EXPECT_NE(text.out.find(part), std::string::npos) << part << "\n" << text.out;
    const ProgramRun pages = tool(QStringLiteral("pdfinfo"), {sheet});
    EXPECT_NE(pages.out.find("Pages:           2"), std::string::npos) << "one page per evening\n"
                                                                       << pages.out;
    // pdftoppm adds the page number and ending to this prefix, which makes page-1.png for the
    // first page. At 30 dots per inch the picture is small and quick to go through.
    const QString prefix = QString::fromStdString((temp.path() / "page").string());
    const ProgramRun pictures =
        tool(QStringLiteral("pdftoppm"),
             {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("30"), sheet, prefix});
    EXPECT_EQ(pictures.code, 0) << pictures.err;
    const QImage page(prefix + QStringLiteral("-1.png"));
    ASSERT_FALSE(page.isNull());
    // The chart's lines are in the drivers' colours: not only black on white.
    int coloured = 0;
    // Looks at the lower four tenths of the page, where the chart is expected. Black, white and
    // the greys of smoothed edges have nearly equal channels, so a pixel counts when green is more
    // than 60 away from red or blue.
    for (int y = page.height() * 6 / 10; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            coloured += std::abs(c.red() - c.green()) > 60 || std::abs(c.green() - c.blue()) > 60;
        }
    EXPECT_GT(coloured, 20) << "the chart is on the page";
}

// Reading for a report is stricter than opening for writing: Ovalis moves a foreign file aside and
// starts a new one, while here the file has to keep its name and its bytes and the run ends with
// code 1.
TEST_F(HistoryImport, ADatabaseNotOursIsNamedAndNeverChangedByTheReport) {
    writeBytes((races() / DatabaseFileName).string(), "not a database at all, just text\n");
    const ProgramRun run = runReport({QStringLiteral("--evening"), QStringLiteral("2026-12-15"),
                                      QStringLiteral("--records"), racesArg()});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("ovalis-report: " + (races() / DatabaseFileName).string() + ": "),
              std::string::npos)
        << run.err;
    EXPECT_EQ(readBytes((races() / DatabaseFileName).string()),
              "not a database at all, just text\n");
}

// The application object has to exist before the tests run, as the live view's answers come
// through its event loop, and it lives until they have all ended.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
