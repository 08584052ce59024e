/*
 * Checks the arithmetic that turns a car's passages into laps, best laps and display text. A reply
 * yields a car number and a time; the time goes into PassTime, and completesLap decides whether
 * LapCount is raised and evaluateLap called, or restartLapFrom instead. Both ways leave
 * PrevPassTime at the new passage, from which the next lap is measured. Times are signed 32-bit
 * milliseconds that may wrap, and HasBestLap tells whether a best lap exists.
 */
#include "timing/cars.h"
#include "timing/passage.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

using namespace timing;

TEST(SecondsText, GeneralFormatWithTheGivenSeparator) {
    struct Case {
        std::int32_t ms;
        const char* separator;
        const char* text;
    };
    // Trailing zeros go, and the separator with them when no fraction is left: 8100 gives 8.1 and
    // 8000 gives 8.
    const Case cases[] = {
        {83456, ".", "83.456"},
        {83456, ",", "83,456"},
        {8000, ".", "8"},
        {8100, ".", "8.1"},
        {9999, ".", "9.999"},
        {-500, ".", "-0.5"},
        {-500, ",", "-0,5"},
        {0, ".", "0"},
        {1, ".", "0.001"},
        {-1, ",", "-0,001"},
        {123456, ".", "123.456"},
        {1000000, ".", "1000"},
        {100000000, ".", "100000"}, // general format, not the shortest "1e+05"
        {-2000000000, ".", "-2000000"},
        {INT_MAX, ".", "2147483.647"},
        {INT_MIN, ",", "-2147483,648"},
        {1296, "\xd9\xab",
         "1\xd9\xab"
         "296"}, // a separator of more than one byte
    };
    for (const Case& c : cases)
        EXPECT_EQ(secondsText(c.ms, c.separator), c.text) << c.ms << " " << c.separator;
}

TEST(LapDifference, WrapsAroundInThirtyTwoBits) {
    // The true difference is -4294966000; adding 2^32, which is 4294967296, gives 1296. A plain
    // signed subtraction would overflow here, which is undefined in C++.
    EXPECT_EQ(lapDifference(-2147483000, 2147483000), 1296);
    EXPECT_EQ(lapDifference(2147483000, -2147483000), -1296);
    EXPECT_EQ(lapDifference(7500, 8000), -500);
    EXPECT_EQ(lapDifference(INT_MIN, 1), INT_MAX);
}

TEST(EvaluateLap, BestLapFromTheThirdPassageOfPositiveStrictlyShorterLaps) {
    struct Case {
        const char* what;
        std::vector<std::int32_t> passTimes; // after a reset
        std::int32_t lap;                    // of the last passage
        std::int32_t best;
        bool hasBest;
    };
    // In {0, 8000, 15500, 22500} the laps are 8000, 7500 and 7000: the first is passed over, the
    // second sets the best and the third beats it.
    const Case cases[] = {
        // Laps between 1 and 9998 ms: as the race rules have always been.
        {"first passage: lap against 0, never a best lap", {123456}, 123456, NoBestLap, false},
        {"the first lap never counts", {123456, 131456}, 8000, NoBestLap, false},
        {"the third passage sets the best lap", {123456, 131456, 138956}, 7500, 7500, true},
        {"a longer lap keeps it", {123456, 131456, 138956, 146956}, 8000, 7500, true},
        {"an equal lap is not better", {0, 8000, 15500, 23000}, 7500, 7500, true},
        {"a shorter lap replaces it", {0, 8000, 15500, 22500}, 7000, 7000, true},
        {"a wrap-around of the unit's clock is a normal lap",
         {2147470000, 2147483000, -2147483000},
         1296,
         1296,
         true},
        // No best lap is a state of its own: long laps count.
        {"a lap of exactly 9999 ms becomes the first best", {1000, 10999, 20998}, 9999, 9999, true},
        {"a long lap on a big track becomes the first best",
         {5000, 20000, 35500},
         15500,
         15500,
         true},
        {"a shorter long lap replaces it", {5000, 20000, 35500, 49500}, 14000, 14000, true},
        // Laps of 0 ms or less are shown, never best.
        {"a negative lap keeps the best", {123456, 131456, 138956, 138456}, -500, 7500, true},
        {"a negative lap is no first best", {1000, 9000, 8500}, -500, NoBestLap, false},
        {"a telegram read twice is no first best", {1000, 9000, 9000}, 0, NoBestLap, false},
        {"a telegram read twice keeps the best", {1000, 9000, 16500, 16500}, 0, 7500, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CarTable cars;
        cars.reset();
        TCars& car = cars[1];
        std::int32_t lap = 0;
        for (std::int32_t time : c.passTimes) {
            car.PassTime = time;
            // After reset LapCount is -1, so it is 0 at the first passage, 1 after the first lap
            // and 2 at the third passage, the earliest that may set a best lap.
            ++car.LapCount;
            lap = evaluateLap(car);
            // Holds for laps of 0 ms or less too: evaluateLap moves the reference on whatever the
            // lap is worth.
            EXPECT_EQ(car.PrevPassTime, time);
        }
        EXPECT_EQ(lap, c.lap);
        EXPECT_EQ(car.BestLap, c.best);
        EXPECT_EQ(car.HasBestLap, c.hasBest);
    }
}

TEST(CarTable, ResetAndFastestOfTheFirstTwo) {
    CarTable cars;
    for (int n = FirstCar; n <= LastCar; ++n)
        EXPECT_EQ(cars[n].LapCount, 0) << "all zero before the first reset";
    EXPECT_EQ(fastestOfFirstTwo(cars), 0);
    cars[3].HasBestLap = true;
    cars.reset();
    // The count starts at -1 because the first passage only begins a lap and brings it to 0.
    for (int n = FirstCar; n <= LastCar; ++n) {
        EXPECT_EQ(cars[n].LapCount, -1);
        EXPECT_EQ(cars[n].BestLap, NoBestLap);
        EXPECT_FALSE(cars[n].HasBestLap);
    }
    EXPECT_THROW(cars[0], std::out_of_range);
    EXPECT_THROW(cars[9], std::out_of_range);
}

TEST(CarTable, FastestOfTheFirstTwo) {
    struct Best {
        bool has;
        std::int32_t lap;
    };
    const Best none{false, NoBestLap};
    struct Case {
        const char* what;
        Best one;
        Best two;
        int fastest;
    };
    // A result of 0 means that neither car stands out, whether both lack a best lap or the two are
    // equal. Having a best lap counts before its length, so 15000 ms still wins over a car with
    // none.
    const Case cases[] = {
        {"neither has a best lap", none, none, 0},
        {"only car 2 has one", none, {true, 7000}, 2},
        {"the shorter one", {true, 6999}, {true, 7000}, 1},
        {"equal best laps: nobody new", {true, 7000}, {true, 7000}, 0},
        {"a long best lap beats none", {true, 15000}, none, 1},
        {"a best lap of 9999 ms beats none", none, {true, 9999}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CarTable cars;
        cars.reset();
        cars[1].HasBestLap = c.one.has;
        cars[1].BestLap = c.one.lap;
        cars[2].HasBestLap = c.two.has;
        cars[2].BestLap = c.two.lap;
        cars[5].HasBestLap = true;
        cars[5].BestLap = 1; // only cars 1 and 2 compete for the labels
        EXPECT_EQ(fastestOfFirstTwo(cars), c.fastest);
    }
}

TEST(PassageFromReply, OnlyValidTelegramsOfTableCars) {
    const std::string worked = "?100102>0406$";
    const auto passage = passageFromReply(worked);
    ASSERT_TRUE(passage.has_value());
    EXPECT_EQ(passage->car, 1);
    EXPECT_EQ(passage->time, 123456);

    // The car number alone must cause the refusal. Going from '1' to '9' raises that character by
    // 8, so the checksum character at index 11 rises by 8 too; for car 0 both drop by 1, the
    // checksum from '6' to '5'.
    std::string car9 = worked;
    car9[1] = '9';
    car9[11] = static_cast<char>(car9[11] + 8); // keep the checksum right
    std::string car0 = worked;
    car0[1] = '0';
    car0[11] = '5';
    // The worked telegram is 13 characters long and must match whole: doubled, one character
    // longer or cut to 11, it gives no passage.
    const std::string rejected[] = {worked + worked,
                                    worked + "x",
                                    worked.substr(0, 11),
                                    "=$",
                                    "?:0123456789ABCDE$",
                                    car9,
                                    car0,
                                    ""};
    for (const std::string& reply : rejected)
        EXPECT_FALSE(passageFromReply(reply).has_value()) << reply;
}

// The passages of one car after a reset as the poll cycle takes them: a
// passage that completes no lap is timed from, but counts for nothing.
TEST(CompletesLap, APassageOfNoPositiveLapIsTimedFromAndCountsForNothing) {
    struct Case {
        const char* what;
        std::vector<std::int32_t> passTimes; // after a reset
        std::vector<std::int32_t> laps;      // the laps evaluated, one per lap
        std::int32_t lapCount;
        std::int32_t best;
    };
    // When the clock drops from 138956 to 112144 the difference is -26812 and no lap is counted;
    // 119644 is then measured from 112144 and gives 7500. Across the wrap, -2147483000 minus
    // 2147470000 comes to 14296 and counts, while the step of -500 after it does not.
    const Case cases[] = {
        {"an ordinary race: the first passage is evaluated too",
         {123456, 131456, 138956},
         {123456, 8000, 7500},
         2,
         7500},
        {"a first passage at 0 or below still starts the race", {0, 8000}, {0, 8000}, 1, NoBestLap},
        {"a lower timestamp (another unit's clock): the next lap is timed from it",
         {123456, 131456, 138956, 112144, 119644},
         {123456, 8000, 7500, 7500},
         3,
         7500},
        {"a telegram read twice", {1000, 9000, 9000, 16000}, {1000, 8000, 7000}, 2, 7000},
        {"a lap of 1 ms is a lap", {1000, 9000, 9001}, {1000, 8000, 1}, 2, 1},
        {"the lap across the clock's 32-bit wrap is a lap",
         {2147470000, 2147483000, -2147483000},
         {2147470000, 13000, 1296},
         2,
         1296},
        {"after a wrap, a timestamp below it is no lap",
         {2147470000, -2147483000, -2147483500, -2147475500},
         {2147470000, 14296, 8000},
         2,
         8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CarTable cars;
        cars.reset();
        TCars& car = cars[3];
        std::vector<std::int32_t> laps;
        for (std::int32_t time : c.passTimes) {
            car.PassTime = time;
            // Asked before evaluateLap or restartLapFrom, since both move PrevPassTime up to
            // PassTime and the difference would then be 0. The first passage is let through even
            // at time 0.
            if (!completesLap(car)) {
                // Moves only the reference; LapCount and BestLap stay as they are.
                restartLapFrom(car);
            } else {
                ++car.LapCount;
                laps.push_back(evaluateLap(car));
            }
            EXPECT_EQ(car.PrevPassTime, time) << "the next lap is timed from every passage";
        }
        EXPECT_EQ(laps, c.laps);
        EXPECT_EQ(car.LapCount, c.lapCount);
        EXPECT_EQ(car.BestLap, c.best);
    }
}
