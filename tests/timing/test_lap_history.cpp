/*
 * Checks the lap chart kept per car and the rule for the name shown for a driver. The history
 * tests replay resets and passages into a fresh LapHistory, then read the charted laps and the
 * table of last times; the lap count passed with a passage decides whether its time extends the
 * line or starts it again. Striking a lap is tested together with the passage after it, because
 * both have to agree on the lap count. The name test is a plain table of inputs and results.
 */
#include "timing/driver_name.h"
#include "timing/lap_history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace timing;

namespace {

// One step of the poll cycle as the history sees it: a reset, or a passage
// of a car with its lap count after it and its time.
struct Step {
    int car = 0; // 0: the reset
    std::int32_t lapCount = 0;
    std::int32_t lap = 0;
};

// A step with the default car 0, which the replay below takes as a reset, so a passage of car 0
// can't be written as a step.
constexpr Step Reset{};

LapHistory after(const std::vector<Step>& steps) {
    LapHistory history;
    for (const Step& step : steps) {
        if (step.car == 0)
            history.reset();
        else
            history.passage(step.car, step.lapCount, step.lap);
    }
    return history;
}

// A car's passages after a reset: the first starts the lap count at 0, each
// next one a lap of `lap` ms plus its number.
std::vector<Step> laps(int car, int passages, std::int32_t lap = 4000) {
    // Begins with a reset, so it can serve as a whole history by itself. laps(5, 4) gives the lap
    // counts 0 to 3 with the times 1000, 4001, 4002 and 4003: four passages, three laps.
    std::vector<Step> steps{Reset};
    for (int n = 0; n < passages; ++n)
        steps.push_back({car, n, n == 0 ? 1000 : lap + n});
    return steps;
}

// Both ends are included, matching the times made by laps: numbered(2, 51) is 4002 to 4051, fifty
// values.
std::vector<std::int32_t> numbered(int from, int to, std::int32_t lap = 4000) {
    std::vector<std::int32_t> times;
    for (int n = from; n <= to; ++n)
        times.push_back(lap + n);
    return times;
}

TEST(LapHistory, ChartedAndLastLaps) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
        int car;
        std::vector<std::int32_t> charted;
        std::int32_t last;
    };
    std::vector<Step> resetAfterLaps = laps(2, 4);
    resetAfterLaps.push_back(Reset);
    std::vector<Step> newRace = resetAfterLaps;
    newRace.push_back({2, 0, 500});
    newRace.push_back({2, 1, 4100});
    std::vector<Step> gap = laps(3, 3);
    gap.push_back({3, 5, 4200}); // two laps the history never got
    std::vector<Step> otherCar = laps(1, 3);
    otherCar.push_back({4, 0, 300});
    // laps(1, 52) makes 51 laps, one more than the chart holds, so lap 1 goes and laps 2 to 51
    // stay. The wrap row starts with a negative passage time, which must not keep the next lap
    // out.
    const Case cases[] = {
        {"nothing yet", {Reset}, 1, {}, 0},
        {"the first passage is no lap, but the last time", {Reset, {1, 0, 1234}}, 1, {}, 1234},
        {"the second passage is the first lap",
         {Reset, {1, 0, 1000}, {1, 1, 4000}},
         1,
         {4000},
         4000},
        {"laps in order, the oldest first", laps(5, 4), 5, numbered(1, 3), 4003},
        {"fifty laps fill the chart", laps(1, 51), 1, numbered(1, 50), 4050},
        {"the fifty-first pushes out the oldest", laps(1, 52), 1, numbered(2, 51), 4051},
        {"sixty laps keep the latest fifty", laps(8, 61), 8, numbered(11, 60), 4060},
        {"a reset empties the chart", resetAfterLaps, 2, {}, 0},
        {"a new race starts a new line", newRace, 2, {4100}, 4100},
        {"laps that do not follow on start the line again", gap, 3, {4200}, 4200},
        {"another car's passage leaves a car alone", otherCar, 1, numbered(1, 2), 4002},
        {"a car's own passage only", otherCar, 4, {}, 300},
        {"a lap across the clock's wrap is a lap",
         {Reset, {6, 0, -5}, {6, 1, 4001}},
         6,
         {4001},
         4001},
    };
    for (const Case& c : cases) {
        const LapHistory history = after(c.steps);
        EXPECT_EQ(history.charted(c.car), c.charted) << c.what;
        EXPECT_EQ(history.lastLaps()[std::size_t(c.car)], c.last) << c.what;
    }
}

TEST(LapHistory, StartsWithTheFirstResetAndIgnoresCarsOutsideTheTable) {
    LapHistory history;
    EXPECT_FALSE(history.started()) << "before the first reset the table holds zeros";
    history.reset();
    EXPECT_TRUE(history.started());
    for (const int car : {0, 9, -1}) {
        history.passage(car, 0, 1000);
        EXPECT_TRUE(history.charted(car).empty()) << "car " << car;
    }
    for (int car = FirstCar; car <= LastCar; ++car)
        EXPECT_EQ(history.lastLaps()[std::size_t(car)], 0) << "car " << car;
}

TEST(LapHistory, AStruckLapLeavesTheChart) {
    struct Case {
        const char* what;
        int passages;          // car 1's after a reset
        std::int32_t lapCount; // after the strike
        std::int32_t lastLap;  // after the strike
        bool latest;           // the strike took the latest lap
        std::vector<std::int32_t> charted;
        std::vector<std::int32_t> afterNextLap; // the next lap: 3900
    };
    // Four passages give the laps 4001 to 4003 at lap count 3. Striking the latest takes the count
    // to 2 and leaves 4001 and 4002; the next lap then arrives with count 3 and follows on. When
    // the struck lap wasn't the latest, the chart empties although the last time stays 4003.
    const Case cases[] = {
        {"the latest lap leaves, the next follows on",
         4,
         2,
         4002,
         true,
         numbered(1, 2),
         {4001, 4002, 3900}},
        {"the first lap back to the first passage", 2, 0, 1000, true, {}, {3900}},
        {"an earlier lap retimed the later ones: the chart starts again",
         4,
         2,
         4003,
         false,
         {},
         {3900}},
        {"a full chart loses its latest lap", 51, 49, 4049, true, numbered(1, 49),
         [] {
             std::vector<std::int32_t> laps = numbered(1, 49);
             laps.push_back(3900);
             return laps;
         }()},
    };
    for (const Case& c : cases) {
        LapHistory history = after(laps(1, c.passages));
        history.strike(1, c.lapCount, c.lastLap, c.latest);
        EXPECT_EQ(history.charted(1), c.charted) << c.what;
        EXPECT_EQ(history.lastLaps()[1], c.lastLap) << c.what;
        // One above the count after the strike, so the history has to have taken over that count
        // for the lap to follow on.
        history.passage(1, c.lapCount + 1, 3900);
        EXPECT_EQ(history.charted(1), c.afterNextLap) << c.what;
    }
    // Neither a car number outside the table nor a count of -1 for car 1, which hasn't driven
    // here, may disturb the laps of car 2.
    LapHistory other = after(laps(2, 3));
    other.strike(9, 0, 0, true);
    other.strike(1, -1, 0, true);
    EXPECT_EQ(other.charted(2), numbered(1, 2)) << "another car's strike leaves a car alone";
}

TEST(DriverName, OneRuleForEveryView) {
    struct Case {
        const char* what;
        int car;
        std::string name;
        std::string shown;
    };
    // The literal with control characters is split before Dora because a hex escape takes in as
    // many hex digits as follow it, and D is one.
    const Case cases[] = {
        {"a name as it is", 1, "Anna", "Anna"},
        {"blanks around go", 2, "  Ben \t", "Ben"},
        {"blanks inside stay", 3, "Anna  Lena", "Anna  Lena"},
        {"a pasted line break goes", 4, "Cleo\r\n", "Cleo"},
        {"control characters around go", 5,
         "\x01\x7f"
         "Dora\x1b",
         "Dora"},
        {"control characters inside stay", 6, "Ed\nKa", "Ed\nKa"},
        {"an empty name is the car's number", 7, "", "Auto 7"},
        {"only blanks are none", 8, " \t\r\n ", "Auto 8"},
        {"markup is a name like any other", 3, "<b>Max</b>", "<b>Max</b>"},
        {"UTF-8 stays whole", 1, " J\xc3\xbcrgen ", "J\xc3\xbcrgen"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(driverName(c.car, c.name), c.shown) << c.what;
}

} // namespace
