/*
 * Checks how a recorded session is turned into a classification. The tests build a SessionLog from
 * short passage lists, may add penalties, jump starts, a start time or struck laps, and call
 * classify, which derives laps, best laps, totals, gaps and order from the log. A change to the
 * log therefore shows in the next classify. Races rank by laps before time, qualifying by best
 * lap. In both, a car's first crossing only begins its first lap, and that first lap never gives a
 * best time.
 */
#include "support/ProgrammeDrive.h"
#include "timing/classification.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace timing;
using programme_drive::qualifying;
using programme_drive::race;

namespace {

struct Pass {
    int car;
    std::int32_t unit;
    // False for a passage that completes no lap but still moves the point the next lap is timed
    // from.
    bool counted = true;
};

SessionLog logOf(Session session, const std::vector<Pass>& passes) {
    SessionLog log;
    log.session = session;
    // The one time given per passage fills two fields of the entry, so expected totals follow by
    // plain subtraction.
    for (const Pass& p : passes)
        log.passages.push_back(LoggedPassage{p.car, p.unit, p.counted, false, p.unit});
    return log;
}

// "car:laps" per row, "-" after a car that did not finish.
std::string order(const std::vector<ClassifiedCar>& cars) {
    std::string text;
    for (const ClassifiedCar& c : cars)
        text.append(text.empty() ? "" : " ")
            .append(std::to_string(c.car) + ":" + std::to_string(c.laps))
            .append(c.finished ? "" : "-");
    return text;
}

std::string order(const std::vector<Placing>& placings) {
    std::string text;
    for (const Placing& p : placings)
        text.append(text.empty() ? "" : " ")
            .append(std::to_string(p.result.car) + ":" + std::to_string(p.result.laps))
            .append(p.finished ? "" : "-");
    return text;
}

// Three cars, a 3-lap race: car 1 wins, car 3 a lap down crosses after
// the winner before car 2 and is moved behind it.
const std::vector<Pass> ThreeCars = {
    {1, 1000},  {2, 1200},  {3, 1500},  {1, 8000},  {2, 8300},  {3, 12000},
    {1, 15000}, {2, 15400}, {1, 22000}, {3, 22300}, {2, 22600},
};

} // namespace

TEST(Classification, WithoutAdjustmentsItIsTheRacesOwn) {
    struct Case {
        const char* what;
        Session session;
        std::vector<Pass> passes;
        std::string order;
    };
    // The first 9 passages end with the winner's crossing at 22000, so cars 2 and 3 are still
    // driving. The tenth brings car 3 home with 2 laps, which puts it ahead of car 2, also on 2
    // laps but not finished.
    const Case cases[] = {
        {"a lap race", race(3), ThreeCars, "1:3 2:3 3:2"},
        {"a race cut short: the others where they stand",
         race(3),
         {ThreeCars.begin(), ThreeCars.begin() + 9},
         "1:3 2:2- 3:1-"},
        {"before the winner: the standings", race(5), ThreeCars, "1:3- 2:3- 3:2-"},
        {"a finished car a lap down before one on its laps still driving",
         race(3),
         {ThreeCars.begin(), ThreeCars.begin() + 10},
         "1:3 3:2 2:2-"},
        {"a time race",
         race(0, 1),
         {{1, 0}, {2, 100}, {1, 30000}, {2, 31000}, {1, 61000}, {2, 62000}},
         "1:2 2:2"},
    };
    for (const Case& c : cases) {
        const SessionLog log = logOf(c.session, c.passes);
        // The same log is also run through a Race, so classify is held to the live race's own
        // order as well as to the written one.
        Race live(c.session.rule());
        replay(log, live);
        EXPECT_EQ(order(classify(log)), c.order) << c.what;
        EXPECT_EQ(order(classify(log)), order(live.classification())) << c.what;
    }
}

TEST(Classification, PenaltiesAndLapsTakenOff) {
    struct Case {
        const char* what;
        std::vector<Penalty> penalties;
        std::string order;
        // Listed in the order of the result, not by car number. With 5 s added, car 1 has 22000 -
        // 1000 + 5000 = 26000 and drops behind car 2 at 21600, but stays ahead of car 3 at 21300,
        // which has a lap less.
        std::vector<std::int64_t> totals; // ms from the first crossing
    };
    // Car 1 finishes 22000 after the first crossing at 1000, car 2 600 ms later.
    const Case cases[] = {
        {"no penalty", {}, "1:3 2:3 3:2", {21000, 21600, 21300}},
        {"+5 s puts the winner behind a car within 5 s",
         {{1, PenaltyKind::FiveSeconds, "Abkürzung"}},
         "2:3 1:3 3:2",
         {21600, 26000, 21300}},
        {"never behind a car with fewer laps",
         {{1, PenaltyKind::TenSeconds, ""}},
         "2:3 1:3 3:2",
         {21600, 31000, 21300}},
        {"two penalties add up",
         {{2, PenaltyKind::FiveSeconds, ""}, {2, PenaltyKind::FiveSeconds, ""}},
         "1:3 2:3 3:2",
         {21000, 31600, 21300}},
        {"a lap taken off",
         {{1, PenaltyKind::LapOff, "Frühstart"}},
         "2:3 1:2 3:2",
         {21600, 21000, 21300}},
        {"a penalty for a car that never crossed changes nothing",
         {{5, PenaltyKind::TenSeconds, ""}},
         "1:3 2:3 3:2",
         {21000, 21600, 21300}},
    };
    for (const Case& c : cases) {
        SessionLog log = logOf(race(3), ThreeCars);
        log.penalties = c.penalties;
        const std::vector<ClassifiedCar> cars = classify(log);
        EXPECT_EQ(order(cars), c.order) << c.what;
        std::vector<std::int64_t> totals;
        for (const ClassifiedCar& car : cars)
            totals.push_back(car.totalTime);
        EXPECT_EQ(totals, c.totals) << c.what;
    }
}

TEST(Classification, PenaltiesAreListedWithTheirReasons) {
    SessionLog log = logOf(race(3), ThreeCars);
    log.penalties = {{2, PenaltyKind::FiveSeconds, "Frühstart"}, {2, PenaltyKind::LapOff, ""}};
    log.jumpStarts = {2};
    const std::vector<ClassifiedCar> cars = classify(log);
    // Car 2 comes last: the lap off leaves it 2 laps like car 3, and 21600 + 5000 = 26600 is
    // behind car 3's 21300.
    const ClassifiedCar& two = cars.back();
    EXPECT_EQ(two.car, 2);
    EXPECT_EQ(two.penalties, (std::vector<std::string>{"+5 s Frühstart", "-1 Runde"}));
    // The jump start is only a mark and adds no time of its own to the 5 s.
    EXPECT_EQ(two.penaltyMillis, 5000);
    EXPECT_EQ(two.lapsOff, 1);
    EXPECT_TRUE(two.jumpStart);
    EXPECT_FALSE(cars.front().jumpStart);
}

TEST(Classification, GapsBehindTheWinner) {
    SessionLog log = logOf(race(3), ThreeCars);
    // Takes car 3 from 2 laps to 1, two behind the winner, so its gap is given in laps.
    log.penalties = {{3, PenaltyKind::LapOff, ""}};
    const std::vector<ClassifiedCar> cars = classify(log);
    ASSERT_EQ(cars.size(), 3u);
    EXPECT_FALSE(cars[0].gap);
    EXPECT_EQ(gapText(cars[1].gap, "."), "+0.6");
    EXPECT_EQ(gapText(cars[2].gap, "."), "+2 Runden");
}

TEST(Classification, ALapTakenBack) {
    // Car 1 laps at 7 s; a ghost at 11000 (another car's passage read as
    // car 1's) is taken back: the lap after it is timed from 8000.
    const std::vector<Pass> passes = {{1, 1000}, {1, 8000}, {1, 11000}, {1, 15000}, {1, 22000}};
    struct Case {
        const char* what;
        std::vector<std::int32_t> struck; // unit times taken back
        std::int32_t laps;
        std::optional<std::int32_t> best;
    };
    // The laps as read are 7000, 3000, 4000 and 7000. Without 11000, the lap to 15000 runs from
    // 8000 and takes 7000. Without 15000 as well, the only lap after the first is 8000 to 22000,
    // so the best is 14000 although the first lap took 7000.
    const Case cases[] = {
        {"the ghost counts as a lap, its 3 s the best", {}, 4, 3000},
        {"taken back: a lap less, the next timed from the one before", {11000}, 3, 7000},
        {"two taken back", {11000, 15000}, 2, 14000},
    };
    for (const Case& c : cases) {
        SessionLog log = logOf(Session{SessionKind::Training, 0, 0, 0}, passes);
        for (const std::int32_t unit : c.struck)
            EXPECT_TRUE(log.strikeAt(1, unit)) << c.what;
        const std::vector<ClassifiedCar> cars = classify(log);
        ASSERT_EQ(cars.size(), 1u) << c.what;
        EXPECT_EQ(cars[0].laps, c.laps) << c.what;
        EXPECT_EQ(cars[0].bestLap, c.best) << c.what;
        EXPECT_EQ(cars[0].latestPassage, 22000) << c.what;
    }
}

TEST(Classification, StrikeTakesTheLatestLap) {
    struct Case {
        const char* what;
        std::vector<Pass> passes;
        std::optional<std::int32_t> struck;
    };
    // The result is the unit time of the passage taken back, or nothing when the car has completed
    // no lap. Entries that did not count are passed over: 7000 is logged last, but 8000 is struck.
    const Case cases[] = {
        {"the latest passage", {{1, 1000}, {2, 1100}, {1, 8000}, {2, 9000}}, 8000},
        {"the first crossing completed no lap", {{1, 1000}, {2, 1100}}, std::nullopt},
        {"nor did one that did not count", {{1, 1000}, {1, 8000}, {1, 7000, false}}, 8000},
        {"another car's passages are not its", {{2, 1000}, {2, 8000}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SessionLog log = logOf(race(10), c.passes);
        EXPECT_EQ(log.strike(1), c.struck) << c.what;
    }
    SessionLog log = logOf(race(10), {{1, 1000}, {1, 8000}, {1, 15000}});
    EXPECT_EQ(log.strike(1), 15000);
    EXPECT_EQ(log.strike(1), 8000) << "a second strike takes the lap before";
    EXPECT_EQ(log.strike(1), std::nullopt);
    EXPECT_FALSE(log.strikeAt(1, 1000)) << "the first crossing is no lap";
}

TEST(Classification, AGhostThatFinishedARaceIsTakenBack) {
    // Car 2's third passage at 15100 is a ghost; it made it the winner.
    SessionLog log = logOf(
        race(2), {{1, 1000}, {2, 1100}, {2, 8000}, {1, 8100}, {2, 8200}, {1, 15000}, {2, 15300}});
    EXPECT_EQ(order(classify(log)), "2:2 1:2");
    // The strike alters only the log. The next classify runs the race anew, and car 1 completes
    // its second lap at 15000, before car 2 at 15300.
    ASSERT_TRUE(log.strikeAt(2, 8200));
    EXPECT_EQ(order(classify(log)), "1:2 2:2");
}

TEST(Classification, APassageThatDidNotCount) {
    // The unit's clock went back: the lap after it is timed from it.
    SessionLog log = logOf(Session{SessionKind::Training, 0, 0, 0},
                           {{1, 10000}, {1, 17000}, {1, 500, false}, {1, 7500}, {1, 14000}});
    const std::vector<ClassifiedCar> cars = classify(log);
    // The laps are 10000 to 17000, 500 to 7500 and 7500 to 14000, the last being the best at 6500.
    // Timed from 17000 instead of 500, the passage at 7500 would give a negative lap.
    EXPECT_EQ(cars[0].laps, 3);
    EXPECT_EQ(cars[0].bestLap, 6500);
}

TEST(Classification, TotalsRunFromTheLightsOut) {
    SessionLog log = logOf(race(1), {{1, 1000}, {2, 1200}, {1, 8000}, {2, 8200}});
    EXPECT_EQ(classify(log)[0].totalTime, 7000) << "from the first crossing";
    // Once a start is set, totals run from it: 8000 - 400 = 7600.
    log.start = 400;
    EXPECT_EQ(classify(log)[0].totalTime, 7600);
    EXPECT_EQ(classify(log)[1].totalTime, 7800);
}

TEST(Classification, CrossingsBeforeTheLightsCompleteNoLap) {
    // The lights went out at 6000; car 3 jumped at 1000 and was round once
    // more at 5900: its first lap starts there.
    SessionLog log = logOf(
        race(2), {{3, 1000}, {1, 6200}, {3, 5900}, {3, 12000}, {1, 13200}, {3, 19000}, {1, 20200}});
    // Car 3's passage at 5900 is logged after car 1's at 6200 and still counts as before the
    // start: the time decides, not the place in the log. From 5900 its laps are 6100 and 7000; the
    // first gives no best time, so 7000 is the best, and the total is 19000 - 6000 = 13000.
    log.start = 6000;
    const std::vector<ClassifiedCar> cars = classify(log);
    EXPECT_EQ(order(cars), "3:2 1:2");
    EXPECT_EQ(cars[0].bestLap, 7000);
    EXPECT_EQ(cars[0].totalTime, 13000);
    // Car 3 now has its 2 laps at 12000 and wins there, so car 1's next crossing at 13200 ends its
    // race with 1 lap.
    log.start.reset();
    EXPECT_EQ(order(classify(log)), "3:2 1:1") << "without lights, every crossing counts";
}

TEST(Classification, TimeRaceFromTheLightsOut) {
    // One minute: from the first crossing at 5000 the minute is up at the
    // crossing at 66000; from the lights out at 0, at the one at 62000.
    SessionLog log = logOf(race(0, 1), {{1, 5000}, {1, 62000}, {1, 66000}});
    EXPECT_EQ(order(classify(log)), "1:2");
    // A start at 0 is a real start, unlike an empty one. Car 1 is then finished at 62000, and the
    // passage at 66000 adds no lap.
    log.start = 0;
    EXPECT_EQ(order(classify(log)), "1:1");
}

TEST(Classification, QualifyingByBestLap) {
    struct Case {
        const char* what;
        std::vector<Pass> passes;
        std::vector<Penalty> penalties;
        std::string order;
    };
    // In the first case car 2's laps are 7400 and 6800; 6800 beats car 1's 7000 despite fewer
    // laps. Equal bests go to the car that set the time earlier, such as at 14000 against 14100.
    const Case cases[] = {
        {"the fastest first, whatever the laps",
         {{1, 0}, {2, 100}, {1, 7000}, {2, 7500}, {1, 14000}, {2, 14300}, {1, 21000}},
         {},
         "2:2- 1:3-"},
        {"cars without a timed lap last, by laps",
         {{1, 0}, {2, 100}, {3, 200}, {1, 7000}, {3, 7100}, {3, 14000}},
         {},
         "3:2- 1:1- 2:0-"},
        {"an equal best: who drove it first",
         {{1, 0}, {2, 100}, {1, 7000}, {2, 7100}, {1, 14100}, {2, 14200}},
         {},
         "1:2- 2:2-"},
        {"an equal best driven again later: the first time counts",
         {{1, 0}, {2, 100}, {1, 7000}, {2, 7100}, {1, 14000}, {2, 14100}, {1, 21000}},
         {},
         "1:3- 2:2-"},
        {"a lap taken off deletes the best, the next counts",
         {{1, 0}, {2, 100}, {1, 7000}, {2, 7100}, {1, 13500}, {2, 14000}, {1, 20600}, {2, 21000}},
         {{1, PenaltyKind::LapOff, "Abkürzung"}},
         "2:3- 1:3-"},
        {"its only timed lap taken off",
         {{1, 0}, {2, 100}, {1, 7000}, {2, 7100}, {1, 13500}, {2, 14200}},
         {{1, PenaltyKind::LapOff, ""}},
         "2:2- 1:2-"},
    };
    for (const Case& c : cases) {
        SessionLog log = logOf(Session{SessionKind::Qualifying, 0, 10, 0}, c.passes);
        // In qualifying a lap off deletes the best time but leaves the lap count alone, unlike in
        // a race. Car 1 loses 13500 - 7000 = 6500, keeps its 3 laps and ranks by 20600 - 13500 =
        // 7100, behind car 2's 6900.
        log.penalties = c.penalties;
        EXPECT_EQ(order(classify(log)), c.order) << c.what;
    }
}

TEST(Classification, QualifyingLapsAfterTheFlagCountForNothing) {
    // One minute: car 1 takes the flag at 61000 (the lap under way counts),
    // its 4 s lap after it does not.
    SessionLog log = logOf(qualifying(1), {{1, 0},
                                           {2, 50},
                                           {1, 30000},
                                           {2, 30050},
                                           {1, 50000},
                                           {2, 52000},
                                           {1, 61000},
                                           {2, 70000},
                                           {1, 65000}});
    const std::vector<ClassifiedCar> cars = classify(log);
    ASSERT_EQ(cars.size(), 2u);
    EXPECT_EQ(cars[0].car, 1);
    // This is the lap from 50000 to 61000; the one to 65000 began after the flag.
    EXPECT_EQ(cars[0].bestLap, 11000);
    EXPECT_TRUE(cars[0].finished);
    // The lap from 52000 to 70000 was begun before the minute was up, so it counts though it ends
    // later.
    EXPECT_EQ(cars[1].bestLap, 18000);
    // In qualifying the gap lies between best laps: 18000 - 11000 = 7000.
    EXPECT_EQ(gapText(cars[1].gap, "."), "+7");
    EXPECT_EQ(gridOf(cars), (std::vector<int>{1, 2}));
}
