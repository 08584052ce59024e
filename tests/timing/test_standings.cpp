/*
 * Checks how the results of single cars become a ranked table with places, gaps and the fastest
 * lap. Most tests hand made-up results straight to standingsOf; the last one starts from a
 * CarTable and goes through evaluateLap and resultsOf first. More laps rank higher, and on equal
 * laps the earlier latest passage does. Times are 32-bit milliseconds of a clock that wraps, so
 * they are compared by their distance and not by their plain value.
 */
#include "timing/standings.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using namespace timing;

namespace {

// A car that has passed, with its lap count and the time of its latest passage, but without a last
// or best lap.
CarResult passed(int car, std::int32_t laps, std::int32_t latest) {
    return CarResult{car, laps, latest, 0, 0, false};
}

// Sets the value and its flag together. It works on its own copy, so it can be wrapped around
// passed() in the tables.
CarResult withBest(CarResult result, std::int32_t best) {
    result.bestLap = best;
    result.hasBestLap = true;
    return result;
}

std::vector<int> order(const Standings& standings) {
    std::vector<int> cars;
    for (const StandingsRow& row : standings.rows)
        cars.push_back(row.result.car);
    return cars;
}

} // namespace

TEST(Standings, OrderGapsAndPlaces) {
    struct Case {
        const char* what;
        std::vector<CarResult> results;
        std::vector<int> order;
        std::vector<std::string> gaps; // gapText with ","
    };
    // Gaps are measured to the leader, not to the car ahead, and trailing zeros go: 40500 - 39250
    // = 1250 ms gives "+1,25". passed(2, 0, 5000) is listed with zero laps, whereas a bare
    // CarResult{1} is not, so zero laps differs from never passed. Across the wrap car 1 is 500 +
    // 1 + 1999 = 2500 ms behind car 3, hence "+2,5".
    const Case cases[] = {
        {"nobody passed yet", {CarResult{1}, CarResult{2}}, {}, {}},
        {"more laps first", {passed(1, 3, 30000), passed(2, 4, 31000)}, {2, 1}, {"", "+1 Runde"}},
        {"two laps behind", {passed(1, 2, 30000), passed(2, 4, 31000)}, {2, 1}, {"", "+2 Runden"}},
        // The car that completed the lap first leads, whenever it started.
        {"equal laps: the earlier passage leads",
         {passed(1, 5, 40500), passed(2, 5, 39250)},
         {2, 1},
         {"", "+1,25"}},
        {"cars that never passed are left out",
         {CarResult{1}, passed(2, 0, 5000), CarResult{3}, passed(4, 1, 9000)},
         {4, 2},
         {"", "+1 Runde"}},
        {"equal laps and time keep the car order",
         {passed(3, 2, 7000), passed(1, 2, 7000)},
         {3, 1},
         {"", "+0"}},
        // The unit's clock wraps after 2^32 ms: a passage just after the wrap
        // is later than one just before it.
        {"across the 32-bit wrap",
         {passed(1, 7, INT_MIN + 500), passed(2, 7, INT_MAX - 499), passed(3, 7, INT_MAX - 1999)},
         {3, 2, 1},
         {"", "+1,5", "+2,5"}},
        {"from negative to positive",
         {passed(1, 1, 200), passed(2, 1, -300)},
         {2, 1},
         {"", "+0,5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Standings standings = standingsOf(c.results);
        EXPECT_EQ(order(standings), c.order);
        std::vector<std::string> gaps;
        for (std::size_t i = 0; i < standings.rows.size(); ++i) {
            EXPECT_EQ(standings.rows[i].place, static_cast<int>(i) + 1);
            gaps.push_back(gapText(standings.rows[i].gap, ","));
        }
        EXPECT_EQ(gaps, c.gaps);
    }
}

TEST(Standings, FastestLapOfTheRace) {
    struct Case {
        const char* what;
        std::vector<CarResult> results;
        int car; // 0: none
        std::int32_t milliseconds;
    };
    // Equal best laps go to car 2 because its passage at 40000 puts it ahead of car 1 at 41000. In
    // the last case 5000 would be the shortest, but car 3 has not passed and so is not in the
    // table at all.
    const Case cases[] = {
        {"no best lap yet (the first lap never counts)",
         {passed(1, 1, 9000), passed(2, 1, 9500)},
         0,
         0},
        {"the shortest best lap, not the leader's",
         {withBest(passed(1, 5, 40000), 7600), withBest(passed(2, 4, 41000), 7400)},
         2,
         7400},
        {"a long best lap counts", {withBest(passed(5, 3, 60000), 15500)}, 5, 15500},
        {"equal best laps: the higher place holds it",
         {withBest(passed(1, 4, 41000), 7400), withBest(passed(2, 4, 40000), 7400)},
         2,
         7400},
        {"a car not passed since the reset holds none",
         {withBest(CarResult{3}, 5000), withBest(passed(4, 3, 30000), 8000)},
         4,
         8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Standings standings = standingsOf(c.results);
        if (c.car == 0) {
            EXPECT_FALSE(standings.fastest);
            continue;
        }
        // Ends the test when there is no fastest lap, since the next lines dereference it.
        ASSERT_TRUE(standings.fastest);
        EXPECT_EQ(standings.fastest->car, c.car);
        EXPECT_EQ(standings.fastest->milliseconds, c.milliseconds);
    }
}

// The window's table through its own lap rule: a reset empties the
// standings, and the first lap never becomes the best lap.
TEST(Standings, FromTheWindowsCarTable) {
    CarTable cars;
    cars.reset();
    // One slot more than LastCar, so that a car number can be the index itself.
    std::array<std::int32_t, LastCar + 1> lastLaps{};
    // Plays one passage as the table expects it: time and count are entered first, then
    // evaluateLap works on the updated entry and gives the lap time.
    const auto pass = [&](int car, std::int32_t time) {
        cars[car].PassTime = time;
        ++cars[car].LapCount;
        lastLaps[static_cast<std::size_t>(car)] = evaluateLap(cars[car]);
    };
    EXPECT_TRUE(standingsOf(resultsOf(cars, lastLaps)).rows.empty());

    pass(3, 1000);
    pass(6, 1200);
    pass(3, 9000);
    pass(6, 8700);
    Standings standings = standingsOf(resultsOf(cars, lastLaps));
    // Both cars have one lap; car 6 leads because 8700 comes before 9000. Its lap is 8700 - 1200 =
    // 7500. Two passages make one lap, as the first only starts the count.
    EXPECT_EQ(order(standings), (std::vector<int>{6, 3}));
    EXPECT_EQ(standings.rows[0].result.laps, 1);
    EXPECT_EQ(standings.rows[0].result.lastLap, 7500);
    EXPECT_FALSE(standings.rows[0].result.hasBestLap) << "the first lap never counts";
    EXPECT_FALSE(standings.fastest);

    // Car 3's second lap is 16000 - 9000 = 7000, the first that may count as a best lap, and it
    // puts the car a lap ahead.
    pass(3, 16000);
    standings = standingsOf(resultsOf(cars, lastLaps));
    EXPECT_EQ(order(standings), (std::vector<int>{3, 6}));
    EXPECT_EQ(gapText(standings.rows[1].gap, "."), "+1 Runde");
    ASSERT_TRUE(standings.fastest);
    EXPECT_EQ(standings.fastest->car, 3);
    EXPECT_EQ(standings.fastest->milliseconds, 7000);

    // lastLaps still holds the old lap times here; the reset table alone has to empty the
    // standings.
    cars.reset();
    EXPECT_TRUE(standingsOf(resultsOf(cars, lastLaps)).rows.empty());
}
