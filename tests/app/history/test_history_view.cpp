// The records view fed as the poll cycle feeds its views: each reset starts
// a session, written with its passages and its classification on the
// record's thread; the figures of earlier evenings come back at the next
// start, so a lap is judged against every evening; a disk that does not
// answer holds none of the view's calls.
#include "HistoryFixture.h"
#include "RaceDrive.h"
#include "history/HistoryQueries.h"
#include "history/HistoryView.h"
#include "support/StallingFileSystem.h"

#include <cstdlib>
#include <ctime>

using namespace history;
using std::chrono::system_clock;

namespace {

// 2026-12-14 20:00:00 UTC; the suite runs in UTC.
const system_clock::time_point Dec14 = system_clock::from_time_t(1797278400);
const system_clock::time_point Dec15 = Dec14 + std::chrono::hours(24);

class HistoryViewFile : public testing::Test {
protected:
    HistoryViewFile() {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }

    std::unique_ptr<HistoryView> makeView(system_clock::time_point at, timing::RaceRule rule = {},
                                          const fs::path& folder = {}) {
        clock = at;
        HistorySettings settings;
        settings.folder = folder.empty() ? races() : folder;
        settings.track = "Keller-Oval";
        settings.rule = rule;
        return std::make_unique<HistoryView>(
            settings, [this](const std::string& line) { said.push_back(line); },
            [this] { return clock; });
    }
    fs::path races() const { return temp.path() / "races"; }

    void catchUp(HistoryView& view) {
        ASSERT_TRUE(view.caughtUp(std::chrono::seconds(10)))
            << "the records' thread did not write within 10 s";
    }

    // An evening of practice: Anna's and Ben's laps, then the window closes.
    void practice(system_clock::time_point at, std::int32_t anna, std::int32_t ben) {
        auto view = makeView(at);
        RaceDrive drive;
        view->reset(drive.reset());
        view->lap(drive.pass(1, "Anna", 1000));
        view->lap(drive.pass(2, "Ben", 1100));
        view->lap(drive.pass(1, "Anna", 1000 + anna));
        view->lap(drive.pass(2, "Ben", 1100 + ben));
        view->closing(drive.race());
    }

    // The 15th, after a practice on the 14th (Anna 8,000, Ben 7,500): a view
    // with those figures loaded, the drive's session started and running.
    void sessionAfterPractice(RaceDrive& drive, std::unique_ptr<HistoryView>& view) {
        practice(Dec14, 8000, 7500);
        view = makeView(Dec15);
        ASSERT_TRUE(eventsUntil([&] { return view->loaded(); }))
            << "the figures of the evening before did not arrive within 10 s";
        bool running = false;
        view->reset(drive.start(running));
        ASSERT_TRUE(running) << "the session's lights went out";
    }

    // A view on the 15th whose session is a qualifying of three minutes
    // from the race director's programme, car 3's first crossing in it.
    std::unique_ptr<HistoryView> qualifyingView(RaceDrive& drive) {
        auto view = makeView(Dec15);
        timing::ResetEvent reset = drive.reset();
        reset.session = timing::SessionKind::Qualifying;
        view->reset(reset);
        view->lap(drive.pass(3, "Cleo", 1000));
        return view;
    }

    TempFolder temp;
    system_clock::time_point clock;
    std::vector<std::string> said;
};

} // namespace

TEST_F(HistoryViewFile, WithoutARecordFolderNothingIsWritten) {
    HistoryView view(HistorySettings{}, [this](const std::string& line) { said.push_back(line); });
    EXPECT_FALSE(view.enabled());
    RaceDrive drive;
    view.reset(drive.reset());
    view.lap(drive.pass(1, "Anna", 1000));
    view.lap(drive.pass(1, "Anna", 9000));
    view.closing(drive.race());
    EXPECT_TRUE(view.caughtUp(std::chrono::seconds(1)));
    EXPECT_TRUE(filesOf(temp.path()).empty());
    EXPECT_TRUE(said.empty());
    EXPECT_FALSE(view.newsOf(1)) << "nothing judged either";
}

TEST_F(HistoryViewFile, EachResetStartsASessionWrittenWithItsPassagesAndClassification) {
    auto view = makeView(Dec15, {2, 0});
    RaceDrive drive({2, 0});
    view->reset(drive.reset()); // the connect's reset: nothing ended
    view->lap(drive.pass(1, "Anna", 1000));
    view->lap(drive.pass(2, "Ben", 1200));
    view->lap(drive.pass(1, "Anna", 8000));
    view->lap(drive.pass(2, "Ben", 8500));
    view->lap(drive.pass(1, "Anna", 14800)); // Anna wins
    view->lap(drive.pass(2, "Ben", 16000));  // Ben second
    const timing::LapEvent ignored = drive.pass(1, "Anna", 14000);
    ASSERT_FALSE(ignored.counted) << "the unit's clock went back: not recorded";
    view->lap(ignored);
    view->reset(drive.reset());
    view->lap(drive.pass(1, "Anna", 30000));
    view->lap(drive.pass(1, "Anna", 37000));
    view->reset(drive.reset()); // broken off before its winner
    view->reset(drive.reset()); // a session without a passage leaves no row
    catchUp(*view);
    FileLook look(races() / DatabaseFileName);
    EXPECT_EQ(look.column(QStringLiteral("SELECT kind || ' ' || rule || ' ' || aborted || ' ' || "
                                         "evening || ' ' || source_key FROM sessions ORDER BY id")),
              (std::vector<std::string>{"race Laps=2 0 2026-12-15 2026-12-15/1/1000",
                                        "race Laps=2 1 2026-12-15 2026-12-15/1/30000"}));
    EXPECT_EQ(look.column(QStringLiteral(
                  "SELECT car || ' ' || d.name || ' ' || lap_number || ' ' || ifnull(lap_ms, '-') "
                  "|| ' ' || unit_ms || ' ' || wall_clock FROM laps JOIN drivers d ON d.id = "
                  "laps.driver WHERE session = 1 ORDER BY laps.id")),
              (std::vector<std::string>{"1 Anna 0 - 1000 2026-12-15T20:00:00.000",
                                        "2 Ben 0 - 1200 2026-12-15T20:00:00.000",
                                        "1 Anna 1 7000 8000 2026-12-15T20:00:00.000",
                                        "2 Ben 1 7300 8500 2026-12-15T20:00:00.000",
                                        "1 Anna 2 6800 14800 2026-12-15T20:00:00.000",
                                        "2 Ben 2 7500 16000 2026-12-15T20:00:00.000"}));
    const std::vector<HeldSession> sessions = sessionsOf(look.db(), "2026-12-15");
    ASSERT_EQ(sessions.size(), 2u);
    // Totals from the race's start (Anna's first crossing, Ben's too); best
    // laps from a car's second lap on.
    EXPECT_EQ(sessions[0].rows, (std::vector<ClassifiedRow>{{1, 1, "Anna", 2, 13800, 6800, true},
                                                            {2, 2, "Ben", 2, 15000, 7500, true}}));
    EXPECT_EQ(sessions[1].rows,
              (std::vector<ClassifiedRow>{{1, 1, "Anna", 1, 7000, std::nullopt, false}}));
    EXPECT_TRUE(said.empty()) << joined(said);
}

TEST_F(HistoryViewFile, TheSessionsKindAndRuleAreTheRaceDirectorsWhenSet) {
    auto view = makeView(Dec15);
    view->setSession(timing::SessionKind::Qualifying, "Minutes=5");
    RaceDrive drive;
    view->reset(drive.reset());
    view->lap(drive.pass(3, "Cleo", 1000));
    view->closing(drive.race());
    FileLook look(races() / DatabaseFileName);
    EXPECT_EQ(look.value(QStringLiteral("SELECT kind || ' ' || rule FROM sessions")),
              "qualifying Minutes=5");
}

// A session the race director's programme started names itself in its
// reset: the database keeps it by that kind and rule.
TEST_F(HistoryViewFile, ASessionOfTheProgrammeIsKeptByItsOwnKindAndRule) {
    RaceDrive drive(timing::RaceRule{0, 3});
    auto view = qualifyingView(drive);
    view->closing(drive.race());
    FileLook look(races() / DatabaseFileName);
    EXPECT_EQ(look.value(QStringLiteral("SELECT kind || ' ' || rule FROM sessions")),
              "qualifying " + timing::sessionRuleText(timing::RaceRule{0, 3}));
}

// Between the sessions of a programme the cars drive on, but their laps
// belong to no session: the race file leaves them out, and so does the
// database, which can be rebuilt from the files.
TEST_F(HistoryViewFile, APassageOutsideASessionIsNotKept) {
    RaceDrive drive(timing::RaceRule{0, 3});
    auto view = qualifyingView(drive);
    view->lap(drive.pass(3, "Cleo", 8000));
    timing::LapEvent after = drive.pass(3, "Cleo", 15000);
    after.outsideSession = true; // the session had ended
    view->lap(after);
    timing::ResetEvent between = drive.reset();
    between.outsideSession = true; // "Zeit nullen" while no session runs
    view->reset(between);
    timing::LapEvent practice = drive.pass(3, "Cleo", 20000);
    practice.outsideSession = true;
    view->lap(practice);
    view->closing(drive.race());
    FileLook look(races() / DatabaseFileName);
    EXPECT_EQ(look.column(QStringLiteral("SELECT unit_ms FROM laps ORDER BY id")),
              (std::vector<std::string>{"1000", "8000"}));
    EXPECT_EQ(look.value(QStringLiteral("SELECT count(*) FROM sessions")), "1");
}

TEST_F(HistoryViewFile, ALapIsJudgedAgainstEveryEveningOfTheTrack) {
    practice(Dec14, 8000, 7500);
    ASSERT_TRUE(said.empty()) << joined(said);
    auto view = makeView(Dec15);
    ASSERT_TRUE(eventsUntil([&] { return view->loaded(); }))
        << "the figures of the evening before did not arrive within 10 s";
    EXPECT_EQ(view->trackRecord(), (timing::LapMark{"Ben", 7500, {2026, 12, 14}}));
    RaceDrive drive;
    view->reset(drive.reset());
    view->lap(drive.pass(1, "Anna", 1000));
    EXPECT_FALSE(view->newsOf(1)) << "a first passage completes no lap";
    struct Step {
        const char* what;
        std::int32_t unit;
        bool personalBest;
        bool trackRecord;
        const char* board;
    };
    const Step steps[] = {
        {"slower than last week", 9500, false, false, ""},
        {"tonight's best, not better than last week", 17800, false, false, ""},
        {"faster than last week", 25700, true, false,
         "persönliche Bestzeit, bisher 8,000 (14.12.2026)"},
        {"faster than Ben's record", 33100, true, true,
         "Streckenrekord! bisher 7,500 (Ben, 14.12.2026)"},
        {"equal to her own record", 40500, false, false, ""},
    };
    for (const Step& step : steps) {
        view->lap(drive.pass(1, "Anna", step.unit));
        const auto news = view->newsOf(1);
        ASSERT_TRUE(news) << step.what;
        EXPECT_EQ(news->personalBest, step.personalBest) << step.what;
        EXPECT_EQ(news->trackRecord, step.trackRecord) << step.what;
        EXPECT_EQ(timing::recordBoardText(*news, ","), step.board) << step.what;
    }
    const timing::LapEvent back = drive.pass(1, "Anna", 40000);
    ASSERT_FALSE(back.counted) << "the unit's clock went back";
    view->lap(back);
    EXPECT_FALSE(view->newsOf(1)) << "a passage that completes no lap has no news";
    EXPECT_EQ(view->topTen(), (std::vector<timing::LapMark>{{"Anna", 7400, {2026, 12, 15}},
                                                            {"Ben", 7500, {2026, 12, 14}}}));
    view->reset(drive.reset());
    EXPECT_FALSE(view->newsOf(1)) << "a new session's cars have no lap yet";
    view->closing(drive.race());
    view.reset();
    auto third = makeView(Dec15 + std::chrono::hours(24), {}, races());
    ASSERT_TRUE(eventsUntil([&] { return third->loaded(); }))
        << "the figures did not arrive within 10 s";
    EXPECT_EQ(third->bestOf("Anna"), (timing::LapMark{"Anna", 7400, {2026, 12, 15}}));
}

// "Runde streichen" of the evening's fastest lap: a ghost the unit counted
// at 3 s, far under Ben's track record of last week. Once it is taken back
// the figures are read from the file again: the record is Ben's again, the
// top ten without the ghost, and the next lap that beats Ben is the record.
TEST_F(HistoryViewFile, AStruckTrackRecordLeavesTheFiguresTheTopTenAndTheFile) {
    practice(Dec14, 8000, 7500);
    auto view = makeView(Dec15);
    int published = 0;
    view->whenLoaded([&] { ++published; });
    ASSERT_TRUE(eventsUntil([&] { return view->loaded(); }))
        << "the figures of the evening before did not arrive within 10 s";
    RaceDrive drive(timing::Session{});
    bool running = false;
    view->reset(drive.start(running));
    ASSERT_TRUE(running) << "the session's lights went out";
    view->lap(drive.pass(1, "Anna", 10000));
    view->lap(drive.pass(1, "Anna", 17700)); // 7,700: her best of every evening
    view->lap(drive.pass(2, "Ben", 11000));
    const timing::LapEvent ghost = drive.pass(1, "Anna", 20700);
    ASSERT_EQ(ghost.lap, 3000);
    view->lap(ghost);
    ASSERT_TRUE(view->newsOf(1) && view->newsOf(1)->trackRecord) << "the ghost beat the record";
    ASSERT_EQ(view->trackRecord(), (timing::LapMark{"Anna", 3000, {2026, 12, 15}}));
    catchUp(*view); // the ghost is in the file, as a lap
    const int publishedBefore = published;

    const std::optional<timing::StrikeEvent> strike = drive.strike(1);
    ASSERT_TRUE(strike);
    ASSERT_EQ(strike->unitTime, 20700);
    view->struck(*strike);
    EXPECT_FALSE(view->newsOf(1)) << "the ghost's news goes with it";
    ASSERT_TRUE(eventsUntil([&] { return view->refigured(); }))
        << "the figures were not read again within 10 s";
    EXPECT_EQ(view->trackRecord(), (timing::LapMark{"Ben", 7500, {2026, 12, 14}}));
    EXPECT_EQ(view->bestOf("Anna"), (timing::LapMark{"Anna", 7700, {2026, 12, 15}}));
    EXPECT_EQ(view->topTen(), (std::vector<timing::LapMark>{{"Ben", 7500, {2026, 12, 14}},
                                                            {"Anna", 7700, {2026, 12, 15}}}));
    EXPECT_GT(published, publishedBefore) << "the page is told the figures moved";

    // Timed from 17700: 7,400 beats Ben's 7,500 again.
    view->lap(drive.pass(1, "Anna", 25100));
    const auto news = view->newsOf(1);
    ASSERT_TRUE(news);
    EXPECT_TRUE(news->trackRecord);
    EXPECT_EQ(timing::recordWords(*news), "Streckenrekord!");
    EXPECT_EQ(timing::recordBoardText(*news, ","),
              "Streckenrekord! bisher 7,500 (Ben, 14.12.2026)");
    view->closing(drive.race());

    FileLook look(races() / DatabaseFileName);
    EXPECT_EQ(look.column(QStringLiteral(
                  "SELECT lap_number || ' ' || ifnull(lap_ms, '-') || ' ' || unit_ms || ' ' || "
                  "struck FROM laps WHERE session = 2 AND car = 1 ORDER BY id")),
              (std::vector<std::string>{"0 - 10000 0", "1 7700 17700 0", "2 3000 20700 1",
                                        "2 7400 25100 0"}))
        << "the ghost kept, marked; the next lap as the run timed it";
    const std::vector<HeldSession> sessions = sessionsOf(look.db(), "2026-12-15");
    ASSERT_EQ(sessions.size(), 1u);
    ASSERT_FALSE(sessions[0].rows.empty());
    EXPECT_EQ(sessions[0].rows[0], (ClassifiedRow{1, 1, "Anna", 2, 15100, 7400, false}))
        << "the classification counts the laps without the ghost";
    view.reset();
    auto next = makeView(Dec15 + std::chrono::hours(24));
    ASSERT_TRUE(eventsUntil([&] { return next->loaded(); }))
        << "the figures did not arrive within 10 s";
    EXPECT_EQ(next->trackRecord(), (timing::LapMark{"Anna", 7400, {2026, 12, 15}}))
        << "the next evening's figures know no ghost";
}

TEST_F(HistoryViewFile, AStruckLapThatSetNoFigureLeavesTheFigures) {
    RaceDrive drive(timing::Session{});
    std::unique_ptr<HistoryView> view;
    ASSERT_NO_FATAL_FAILURE(sessionAfterPractice(drive, view));
    view->lap(drive.pass(1, "Anna", 10000));
    view->lap(drive.pass(1, "Anna", 17700));
    view->lap(drive.pass(1, "Anna", 26700)); // 9,000: slow, and taken back all the same
    const auto record = view->trackRecord();
    const auto top = view->topTen();
    const std::optional<timing::StrikeEvent> strike = drive.strike(1);
    ASSERT_TRUE(strike);
    view->struck(*strike);
    ASSERT_TRUE(eventsUntil([&] { return view->refigured(); }))
        << "the figures were not read again within 10 s";
    EXPECT_EQ(view->trackRecord(), record);
    EXPECT_EQ(view->bestOf("Anna"), (timing::LapMark{"Anna", 7700, {2026, 12, 15}}));
    EXPECT_EQ(view->topTen(), top);
    view->lap(drive.pass(1, "Anna", 25200)); // 7,500 from 17700: her best, no record
    ASSERT_TRUE(view->newsOf(1));
    EXPECT_TRUE(view->newsOf(1)->personalBest);
    EXPECT_FALSE(view->newsOf(1)->trackRecord) << "equal to Ben's: the record stays his";
    catchUp(*view);
    FileLook look(races() / DatabaseFileName);
    EXPECT_EQ(look.column(QStringLiteral("SELECT unit_ms FROM laps WHERE struck = 1")),
              std::vector<std::string>{"26700"});
}

// The ghost and its strike in the same second, before the first batch is
// written, with the session's start still waiting too: the file takes them
// in one transaction and never holds the ghost as a lap; the laps judged
// while the figures are read again are kept.
TEST_F(HistoryViewFile, AStrikeOfALapStillWaitingIsWrittenWithIt) {
    RaceDrive drive(timing::Session{});
    std::unique_ptr<HistoryView> view;
    ASSERT_NO_FATAL_FAILURE(sessionAfterPractice(drive, view));
    view->lap(drive.pass(1, "Anna", 10000));
    view->lap(drive.pass(1, "Anna", 17700));
    view->lap(drive.pass(1, "Anna", 19700)); // the ghost, 2,000
    view->struck(*drive.strike(1));
    // Written, and the figures read from the file; their answer waits for
    // this thread's event loop. Cleo's first lap on the track comes before
    // it, and is not in what was read: it is kept all the same.
    catchUp(*view);
    view->lap(drive.pass(3, "Cleo", 12000));
    view->lap(drive.pass(3, "Cleo", 19000));
    ASSERT_TRUE(eventsUntil([&] { return view->refigured(); }))
        << "the figures were not read again within 10 s";
    EXPECT_EQ(view->bestOf("Anna"), (timing::LapMark{"Anna", 7700, {2026, 12, 15}}));
    EXPECT_EQ(view->trackRecord(), (timing::LapMark{"Cleo", 7000, {2026, 12, 15}}))
        << "a lap judged while the figures were read again, and no ghost";
    view->closing(drive.race());
    FileLook look(races() / DatabaseFileName);
    const std::vector<HeldSession> sessions = sessionsOf(look.db(), "2026-12-15");
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].rows,
              (std::vector<ClassifiedRow>{{1, 1, "Anna", 1, 7700, std::nullopt, false},
                                          {2, 3, "Cleo", 1, 9000, std::nullopt, false}}))
        << "the practice's standings count Anna's one lap left, as the table does";
    EXPECT_EQ(look.column(QStringLiteral("SELECT unit_ms || ' ' || struck FROM laps WHERE car = 1 "
                                         "AND session = 2 ORDER BY id")),
              (std::vector<std::string>{"10000 0", "17700 0", "19700 1"}));
    EXPECT_EQ(timing::topOf(bestsOf(look.db(), 1)).front(),
              (timing::LapMark{"Cleo", 7000, {2026, 12, 15}}));
}

// The wall clock of each passage, as the calendar shows it: across a
// minute, and across the change back from summer time, where the local
// clock runs an hour back within one minute of the epoch's.
TEST_F(HistoryViewFile, EachPassageHasTheLocalTimeOfItsMoment) {
    if (!fs::exists("/usr/share/zoneinfo/Europe/Berlin"))
        GTEST_SKIP() << "no time zone data";
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    // 2026-10-25 00:59:58.750 UTC: 02:59:58.750 summer time in Berlin.
    const system_clock::time_point before =
        system_clock::from_time_t(1792889998) + std::chrono::milliseconds(750);
    auto view = makeView(before);
    RaceDrive drive;
    view->reset(drive.reset());
    const std::pair<std::chrono::milliseconds, const char*> steps[] = {
        {std::chrono::milliseconds(0), "2026-10-25T02:59:58.750"},
        {std::chrono::milliseconds(1249), "2026-10-25T02:59:59.999"},
        {std::chrono::milliseconds(1250), "2026-10-25T02:00:00.000"}, // winter time
        {std::chrono::milliseconds(61300), "2026-10-25T02:01:00.050"},
    };
    std::vector<std::string> expected;
    std::int32_t unit = 1000;
    for (const auto& [after, text] : steps) {
        clock = before + after;
        view->lap(drive.pass(1, "Anna", unit += 5000));
        expected.push_back(text);
    }
    catchUp(*view);
    FileLook look(races() / DatabaseFileName);
    EXPECT_EQ(look.column(QStringLiteral("SELECT wall_clock FROM laps ORDER BY id")), expected);
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

TEST_F(HistoryViewFile, ASessionAfterMidnightBelongsToTheEvening) {
    practice(Dec14 + std::chrono::hours(5), 8000, 7500); // 01:00 on the 15th
    FileLook look(races() / DatabaseFileName);
    EXPECT_EQ(look.value(QStringLiteral("SELECT evening FROM sessions")), "2026-12-14");
}

TEST_F(HistoryViewFile, ADatabaseInUseIsOneLineAndTheEveningGoesOn) {
    HistoryDatabase first;
    std::vector<std::string> lines;
    ASSERT_TRUE(first.open(races(), "Keller-Oval", lines));
    auto view = makeView(Dec15);
    ASSERT_TRUE(eventsUntil([&] { return !said.empty(); })) << "no status line within 10 s";
    EXPECT_EQ(said, std::vector<std::string>{(races() / DatabaseFileName).string() +
                                             " wird schon von einem anderen Ovalis benutzt; es "
                                             "gilt nur das Rennprotokoll"});
    EXPECT_EQ(historyStatusLine(said[0]).rfind("Rekorde: ", 0), 0u);
    RaceDrive drive;
    view->reset(drive.reset());
    view->lap(drive.pass(1, "Anna", 1000));
    view->lap(drive.pass(1, "Anna", 9000));
    EXPECT_TRUE(view->caughtUp(std::chrono::seconds(5))) << "nothing waits for a closed file";
    EXPECT_TRUE(view->newsOf(1)) << "tonight's figures are still kept";
    EXPECT_EQ(view->bestOf("Anna")->lap, 8000);
}

TEST_F(HistoryViewFile, AStalledDiskHoldsNeitherTheCallerNorTheTicks) {
    const fs::path slow = temp.path() / "slow";
    fs::create_directory(slow);
    StallingFileSystem stalled(slow.string(), std::chrono::seconds(20));
    if (!stalled.valid())
        GTEST_SKIP() << "cannot mount FUSE here";
    {
        auto view = makeView(Dec15, {}, slow / "races");
        RaceDrive drive;
        view->reset(drive.reset());
        for (int n = 0; n < 200; ++n)
            view->lap(drive.pass(1 + n % 8, "Fahrer", 1000 + 700 * n));
        view->reset(drive.reset());
        EXPECT_FALSE(view->caughtUp(std::chrono::milliseconds(200)))
            << "the disk does not answer: nothing can be written";
        EXPECT_FALSE(view->loaded());
        EXPECT_FALSE(stalled.releasedByLimit())
            << "every call returned while the disk still held the records' thread";
        view->closing(drive.race()); // waits ClosePatience, then lets the thread be
        EXPECT_FALSE(stalled.releasedByLimit());
    }
    EXPECT_FALSE(stalled.releasedByLimit()) << "the view went without waiting for the disk";
    stalled.release();
}

OVALIS_HISTORY_TEST_MAIN
