/*
 * Checks how laps become personal bests, track records, rankings and the texts shown for them, and
 * how sessions are dated, imported and judged as broken off. In the record tests, held figures are
 * loaded, laps are fed in one by one, and the news of a lap is compared with what stood before it.
 * The order of laps matters there, because a lap can change the figures the next one is judged by.
 * Each test builds its own TrackRecords or Race, so no state passes between tests. Most
 * expectations sit in case tables, whose description is printed on a failure.
 */
#include "timing/records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace timing;

namespace {

constexpr Date Dec14{2026, 12, 14};
constexpr Date Dec15{2026, 12, 15};

// A lap of one evening as the track hears it.
struct Lap {
    const char* driver;
    std::int32_t lap;
    Date date;
};

// The figures held before the evening, then the laps of the evening; the
// news of the last lap.
RecordNews newsAfter(const std::vector<LapMark>& held, const std::vector<Lap>& laps) {
    // Each lap's news overwrites the one before, so only the last lap is judged, against the held
    // figures and all laps before it. Without laps the result is a default RecordNews.
    TrackRecords records;
    records.load(held);
    RecordNews news;
    for (const Lap& lap : laps)
        news = records.lap(lap.driver, lap.lap, lap.date);
    return news;
}

} // namespace

TEST(Evening, ASessionBeforeSixInTheMorningBelongsToTheEveningBefore) {
    struct Case {
        const char* what;
        LocalTime start;
        Date evening;
    };
    // Before 06:00 the date goes back by one calendar day, so 05:59:59.999 on the 16th gives the
    // 15th and 06:00 gives the 16th. The last three cases carry the step back over a month, a leap
    // day and a year.
    const Case cases[] = {
        {"in the evening", {2026, 12, 15, 20, 4, 31, 0}, Dec15},
        {"just before midnight", {2026, 12, 15, 23, 59, 59, 999}, Dec15},
        {"after midnight", {2026, 12, 16, 0, 0, 0, 0}, Dec15},
        {"just before six", {2026, 12, 16, 5, 59, 59, 999}, Dec15},
        {"at six", {2026, 12, 16, 6, 0, 0, 0}, {2026, 12, 16}},
        {"the first of a month", {2027, 3, 1, 1, 0, 0, 0}, {2027, 2, 28}},
        {"the first of a leap year's March", {2028, 3, 1, 1, 0, 0, 0}, {2028, 2, 29}},
        {"new year's night", {2027, 1, 1, 2, 30, 0, 0}, {2026, 12, 31}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isoDate(eveningOf(c.start)), isoDate(c.evening)) << c.what;
}

TEST(Evening, DatesAsTheDatabaseAndTheBoardWriteThem) {
    EXPECT_EQ(isoDate({2026, 3, 5}), "2026-03-05");
    EXPECT_EQ(germanDate({2026, 3, 5}), "05.03.2026");
    struct Case {
        const char* what;
        const char* text;
        std::optional<Date> date;
    };
    // Only the leading ten characters count, so a full ISO time yields its date. The right shape
    // is not enough: 2026-02-30 has digits and dashes in place but names no day of the calendar.
    const Case cases[] = {
        {"a date", "2026-12-15", Dec15},          {"an ISO time", "2026-12-15T20:04:31.250", Dec15},
        {"too short", "2026-12-1", std::nullopt}, {"no dashes", "2026/12/15", std::nullopt},
        {"a letter", "2026-1x-15", std::nullopt}, {"no such day", "2026-02-30", std::nullopt},
        {"month 13", "2026-13-01", std::nullopt}, {"empty", "", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dateOfIso(c.text), c.date) << c.what;
}

TEST(TrackRecords, APersonalBestBeatsTheDriversBestOfEveryEvening) {
    const std::vector<LapMark> held{{"Anna", 8000, Dec14}, {"Ben", 7500, Dec14}};
    struct Case {
        const char* what;
        std::vector<Lap> laps;
        bool personalBest;
        std::optional<LapMark> previousBest;
    };
    // The previous best is the driver's figure just before the last lap. After 8000 and then 7900,
    // a lap of 7950 is no best and reports 7900, even though it beats last week's 8000. A driver
    // without a figure has nothing to beat, so the first lap is not a personal best.
    const Case cases[] = {
        {"faster than last week", {{"Anna", 7900, Dec15}}, true, LapMark{"Anna", 8000, Dec14}},
        {"tonight's best but slower than last week",
         {{"Anna", 8500, Dec15}, {"Anna", 8200, Dec15}},
         false,
         LapMark{"Anna", 8000, Dec14}},
        {"equal to the best is no best",
         {{"Anna", 8000, Dec15}},
         false,
         LapMark{"Anna", 8000, Dec14}},
        {"beats tonight's new best",
         {{"Anna", 7900, Dec15}, {"Anna", 7800, Dec15}},
         true,
         LapMark{"Anna", 7900, Dec15}},
        {"after tonight's new best, last week's figure is no longer the one",
         {{"Anna", 7900, Dec15}, {"Anna", 7950, Dec15}},
         false,
         LapMark{"Anna", 7900, Dec15}},
        {"a new driver's first lap beats nothing", {{"Cleo", 9000, Dec15}}, false, std::nullopt},
        {"a new driver's second, faster lap",
         {{"Cleo", 9000, Dec15}, {"Cleo", 8800, Dec15}},
         true,
         LapMark{"Cleo", 9000, Dec15}},
        {"another driver's figure does not count", {{"Cleo", 7700, Dec15}}, false, std::nullopt},
        {"a lap of 0 ms is no lap", {{"Anna", 0, Dec15}}, false, std::nullopt},
        {"a lap below 0 ms is no lap", {{"Anna", -5, Dec15}}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        const RecordNews news = newsAfter(held, c.laps);
        EXPECT_EQ(news.personalBest, c.personalBest) << c.what;
        // For a lap of 0 ms or less only the missing personal best is checked; what previousBest
        // holds then is left open.
        if (c.laps.back().lap > 0) {
            EXPECT_EQ(news.previousBest, c.previousBest) << c.what;
        }
    }
}

TEST(TrackRecords, TheTrackRecordFallsOnlyToAFasterLap) {
    const std::vector<LapMark> held{{"Anna", 8000, Dec14}, {"Ben", 7500, {2026, 11, 3}}};
    struct Case {
        const char* what;
        std::vector<Lap> laps;
        bool trackRecord;
        bool personalBest;
        std::optional<LapMark> previousRecord;
    };
    const LapMark bens{"Ben", 7500, {2026, 11, 3}};
    // The two flags are independent. Anna's 7500 only equals Ben's record but beats her own 8000,
    // so it is a personal best alone; Cleo's first lap of 7000 takes the record but has no earlier
    // figure of hers to beat.
    const Case cases[] = {
        {"faster than Ben's", {{"Anna", 7400, Dec15}}, true, true, bens},
        {"the holder beats it", {{"Ben", 7499, Dec15}}, true, true, bens},
        {"equal stays Ben's", {{"Anna", 7500, Dec15}}, false, true, bens},
        {"a newcomer's first lap takes it, without a personal best",
         {{"Cleo", 7000, Dec15}},
         true,
         false,
         bens},
        {"beaten again tonight",
         {{"Anna", 7400, Dec15}, {"Cleo", 7300, Dec15}},
         true,
         false,
         LapMark{"Anna", 7400, Dec15}},
        {"equal to tonight's new record stays the first one's",
         {{"Anna", 7400, Dec15}, {"Ben", 7400, Dec15}},
         false,
         true,
         LapMark{"Anna", 7400, Dec15}},
        {"slower", {{"Anna", 7600, Dec15}}, false, true, bens},
    };
    for (const Case& c : cases) {
        const RecordNews news = newsAfter(held, c.laps);
        EXPECT_EQ(news.trackRecord, c.trackRecord) << c.what;
        EXPECT_EQ(news.personalBest, c.personalBest) << c.what;
        EXPECT_EQ(news.previousRecord, c.previousRecord) << c.what;
    }
}

TEST(TrackRecords, ANewTracksFirstLapsSetTheFiguresQuietly) {
    TrackRecords records;
    const RecordNews first = records.lap("Anna", 8000, Dec15);
    EXPECT_FALSE(first.trackRecord);
    EXPECT_FALSE(first.personalBest);
    EXPECT_FALSE(first.previousRecord);
    // The first lap makes no news but is stored as the record. Ben's 7900 is then a track record,
    // although he has no figure of his own yet.
    EXPECT_EQ(records.record(), (LapMark{"Anna", 8000, Dec15}));
    EXPECT_TRUE(records.lap("Ben", 7900, Dec15).trackRecord) << "the second driver beats it";
}

TEST(TrackRecords, FiguresLoadedAfterTonightsFirstLapsKeepTheFaster) {
    TrackRecords records;
    records.lap("Anna", 8100, Dec15);
    records.lap("Ben", 7000, Dec15);
    // Loading merges driver by driver and keeps the faster figure with its date: Anna goes from
    // 8100 to the held 8000, while Ben keeps tonight's 7000 over 7200. The record is then the
    // fastest of all, Cleo's 6900.
    records.load({{"Anna", 8000, Dec14}, {"Ben", 7200, Dec14}, {"Cleo", 6900, Dec14}});
    EXPECT_EQ(records.bestOf("Anna"), (LapMark{"Anna", 8000, Dec14}));
    EXPECT_EQ(records.bestOf("Ben"), (LapMark{"Ben", 7000, Dec15}));
    EXPECT_EQ(records.record(), (LapMark{"Cleo", 6900, Dec14}));
    EXPECT_EQ(records.drivers(), 3u);
    EXPECT_FALSE(records.bestOf("Dora"));
    // Taken in, a figure of 0 or -1 would stand as a record that no real lap could beat.
    records.load({{"Dora", 0, Dec14}, {"Emil", -1, Dec14}});
    EXPECT_EQ(records.drivers(), 3u) << "a figure of 0 ms or less is no figure";
}

TEST(TrackRecords, AReloadAfterAStrikeKeepsNothingOfTheFiguresBefore) {
    TrackRecords records;
    records.load({{"Anna", 8000, Dec14}, {"Ben", 7500, Dec14}});
    records.lap("Anna", 3000, Dec15); // the ghost: track record
    records.lap("Cleo", 9000, Dec15);
    ASSERT_EQ(records.record(), (LapMark{"Anna", 3000, Dec15}));
    // The file without the ghost; Cleo's lap is in it too.
    records.reload({{"Anna", 8000, Dec14}, {"Ben", 7500, Dec14}, {"Cleo", 9000, Dec15}});
    // Merging with load would have kept the 3000, being faster than 8000. Reload drops the old
    // figures first, so the record falls back to Ben's 7500.
    EXPECT_EQ(records.record(), (LapMark{"Ben", 7500, Dec14}));
    EXPECT_EQ(records.bestOf("Anna"), (LapMark{"Anna", 8000, Dec14}));
    EXPECT_EQ(records.drivers(), 3u);
    // 7400 is slower than the struck 3000, so it can be a record only if nothing of that lap
    // remains.
    const RecordNews next = records.lap("Anna", 7400, Dec15);
    EXPECT_TRUE(next.trackRecord) << "judged against the record without the ghost";
    EXPECT_EQ(next.previousRecord, (LapMark{"Ben", 7500, Dec14}));
    records.reload({});
    EXPECT_FALSE(records.record()) << "an empty file leaves no figure";
    EXPECT_EQ(records.drivers(), 0u);
}

TEST(TrackRecords, TheLapAfterAStruckOneIsTimedFromThePassageBeforeIt) {
    struct Case {
        const char* what;
        std::int32_t nextUnit, nextLap, ghostUnit, ghostLap;
        std::optional<std::int32_t> lap;
    };
    // The next unit time minus its lap gives the passage it was timed from. 25000 - 7000 = 18000
    // is the ghost, so the laps add up to 10000. 29000 - 7000 = 22000 and 25000 - 6999 = 18001 are
    // not the ghost, so no lap can be given. In the last case the subtraction has to wrap around
    // 32 bits to land on the ghost's time.
    const Case cases[] = {
        {"timed from the ghost: takes its time in", 25000, 7000, 18000, 3000, 10000},
        {"timed from a passage that did not count after the ghost", 29000, 7000, 18000, 3000,
         std::nullopt},
        {"one millisecond off the ghost", 25000, 6999, 18000, 3000, std::nullopt},
        {"across the unit clock's turn", std::int32_t(0x80000000u + 500), 1000,
         std::int32_t(0x7FFFFFFF) - 499, 2000, 3000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lapAfterStrike(c.nextUnit, c.nextLap, c.ghostUnit, c.ghostLap), c.lap) << c.what;
}

TEST(TrackRecords, TheTopTenIsEachDriversBestFastestFirst) {
    std::vector<LapMark> marks;
    // Twelve drivers, each with two laps; driver N's best is 7000 + 10 N.
    for (int n = 12; n >= 1; --n) {
        const std::string driver = "Fahrer " + std::to_string(n);
        // The slower lap goes in first and the drivers run from 12 down to 1, so keeping a
        // driver's first mark or the order of input would fail.
        marks.push_back({driver, 7000 + 10 * n + 500, Dec14});
        marks.push_back({driver, 7000 + 10 * n, Dec15});
    }
    const std::vector<LapMark> top = topOf(marks);
    // Stops the test before the rows are indexed. With twelve drivers in the input, a list that is
    // not cut to TopCount also fails here.
    ASSERT_EQ(top.size(), TopCount);
    for (std::size_t i = 0; i < top.size(); ++i) {
        // The time ranks, not the name: as text "Fahrer 10" would come before "Fahrer 2". Row 0 is
        // Fahrer 1 with 7010.
        EXPECT_EQ(top[i].driver, "Fahrer " + std::to_string(i + 1)) << "row " << i;
        EXPECT_EQ(top[i].lap, 7000 + 10 * std::int32_t(i + 1)) << "row " << i;
    }
    struct Case {
        const char* what;
        std::vector<LapMark> marks;
        std::vector<std::string> drivers;
    };
    // A tie in time is settled by the date and then by the name. Cleo's 7000 is from the 14th and
    // leads; Anna and Ben share time and date, so Anna comes first although Ben is earlier in the
    // input.
    const Case cases[] = {
        {"equal times: the earlier evening first",
         {{"Ben", 7000, Dec15}, {"Anna", 7000, Dec15}, {"Cleo", 7000, Dec14}},
         {"Cleo", "Anna", "Ben"}},
        {"a driver's slower lap after the faster one",
         {{"Anna", 7000, Dec14}, {"Anna", 7500, Dec15}, {"Ben", 7200, Dec15}},
         {"Anna", "Ben"}},
        {"no laps", {}, {}},
        {"a lap of 0 ms is no figure", {{"Anna", 0, Dec15}, {"Ben", 7000, Dec15}}, {"Ben"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> drivers;
        for (const LapMark& mark : topOf(c.marks))
            drivers.push_back(mark.driver);
        EXPECT_EQ(drivers, c.drivers) << c.what;
    }
    TrackRecords records;
    // The same 24 marks, now loaded instead of passed to topOf, must give the same ranking.
    records.load(marks);
    EXPECT_EQ(records.top(), top) << "the live figures rank by the same rule";
    EXPECT_EQ(records.top(3).size(), 3u);
}

TEST(TrackRecords, WordsAndTheBoardsLineWithTheOldFigure) {
    const LapMark bens{"Ben", 7950, {2026, 11, 3}};
    const LapMark annas{"Anna", 8120, Dec14};
    struct Case {
        const char* what;
        RecordNews news;
        const char* words;
        const char* board;
    };
    // The news is filled in the order personal best, track record, previous best, previous record.
    // When both flags are set the record wins, and its text names the old holder; a personal best
    // shows only the old time and date, as the driver is the same. With neither flag the old
    // figures are ignored and both texts are empty.
    const Case cases[] = {
        {"a record",
         {true, true, annas, bens},
         "Streckenrekord!",
         "Streckenrekord! bisher 7,950 (Ben, 03.11.2026)"},
        {"a personal best",
         {true, false, annas, bens},
         "persönliche Bestzeit",
         "persönliche Bestzeit, bisher 8,120 (14.12.2026)"},
        {"a record without a personal best (a newcomer)",
         {false, true, {}, bens},
         "Streckenrekord!",
         "Streckenrekord! bisher 7,950 (Ben, 03.11.2026)"},
        {"nothing", {false, false, annas, bens}, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(recordWords(c.news), c.words) << c.what;
        // The second argument is the decimal separator, so 7950 ms reads 7,950.
        EXPECT_EQ(recordBoardText(c.news, ","), c.board) << c.what;
    }
}

TEST(Import, ARaceIsKnownByItsFirstPassage) {
    EXPECT_EQ(sessionKey(Dec15, 3, 123456), "2026-12-15/3/123456");
    struct Case {
        const char* what;
        std::string a;
        std::string b;
        bool same;
    };
    // The slashes keep the parts apart. Without them car 1 at 11000 and car 11 at 1000 would both
    // end in 111000 and count as one race.
    const Case cases[] = {
        {"the same race", sessionKey(Dec15, 1, 1000), sessionKey(Dec15, 1, 1000), true},
        {"another evening", sessionKey(Dec15, 1, 1000), sessionKey(Dec14, 1, 1000), false},
        {"another car", sessionKey(Dec15, 1, 1000), sessionKey(Dec15, 2, 1000), false},
        {"a millisecond later", sessionKey(Dec15, 1, 1000), sessionKey(Dec15, 1, 1001), false},
        {"car and time do not run together", sessionKey(Dec15, 1, 11000),
         sessionKey(Dec15, 11, 1000), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.a == c.b, c.same) << c.what << ": " << c.a << " / " << c.b;
}

TEST(Import, AFileImportedTwiceCountsOnce) {
    struct Case {
        const char* what;
        std::optional<std::int64_t> held;
        std::int64_t inFile;
        ImportStep step;
    };
    // The number held is compared with the number in the file, and only a larger file replaces
    // what is there: 39 against 40 replaces, 41 against 40 skips. A held count of 0 differs from
    // nothing held, so it leads to Replace and not to Add.
    const Case cases[] = {
        {"not held", std::nullopt, 40, ImportStep::Add},
        {"held whole", 40, 40, ImportStep::Skip},
        {"held with more (the file lost lines the live view kept)", 41, 40, ImportStep::Skip},
        {"held with fewer: the file grew since", 39, 40, ImportStep::Replace},
        {"held empty", 0, 1, ImportStep::Replace},
    };
    for (const Case& c : cases)
        EXPECT_EQ(importStep(c.held, c.inFile), c.step) << c.what;
}

TEST(Sessions, TheRuleAsKeptAndARaceBrokenOffBeforeItsWinner) {
    // The first number of the rule is laps, the second minutes. With neither set the text is
    // empty, which is the practice rule used below.
    EXPECT_EQ(sessionRuleText({20, 0}), "Laps=20");
    EXPECT_EQ(sessionRuleText({0, 10}), "Minutes=10");
    EXPECT_EQ(sessionRuleText({}), "");
    struct Case {
        const char* what;
        RaceRule rule;
        int laps; // car 1 drives this many laps of 5 s
        bool aborted;
    };
    const Case cases[] = {
        {"practice is never broken off", {}, 3, false},
        {"a race reset before its winner", {3, 0}, 2, true},
        {"a race with its winner in", {3, 0}, 3, false},
        {"a race without a crossing", {3, 0}, -1, true},
    };
    for (const Case& c : cases) {
        Race race(c.rule);
        race.reset();
        // Lap 0 is the crossing that starts the count, so a value of 2 makes three passages, at
        // 1000, 6000 and 11000, and leaves a three-lap race unfinished. One more at 16000 brings
        // in the winner. With -1 the loop does not run and the race has no crossing at all.
        for (int lap = 0; lap <= c.laps; ++lap) {
            CarResult result;
            result.car = 1;
            result.laps = lap;
            result.latestPassage = 1000 + 5000 * lap;
            result.lastLap = 5000;
            race.passage(result, 1000 + 5000 * lap);
        }
        EXPECT_EQ(sessionAborted(race), c.aborted) << c.what;
    }
}
