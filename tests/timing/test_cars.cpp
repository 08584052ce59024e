#include "cars.h"
#include "passage.h"

#include <gtest/gtest.h>

#include <climits>

using namespace timing;

TEST(SecondsText, GeneralFormatWithTheGivenSeparator) {
    struct Case {
        std::int32_t ms;
        const char* separator;
        const char* text;
    };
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
    EXPECT_EQ(lapDifference(-2147483000, 2147483000), 1296);
    EXPECT_EQ(lapDifference(2147483000, -2147483000), -1296);
    EXPECT_EQ(lapDifference(7500, 8000), -500);
    EXPECT_EQ(lapDifference(INT_MIN, 1), INT_MAX);
}

TEST(EvaluateLap, BestLapOnlyFromTheThirdPassageAndStrictlyBelow) {
    CarTable cars;
    cars.reset();
    TCars& car = cars[1];
    struct Step {
        std::int32_t passTime;
        std::int32_t lap;
        std::int32_t best;
    };
    const Step steps[] = {
        {123456, 123456, NoBestLap}, // first passage: lap against 0, never a best lap
        {131456, 8000, NoBestLap},   // first lap never counts
        {138956, 7500, 7500},        {146956, 8000, 7500},
        {154456, 7500, 7500}, // equal is not better
        {153956, -500, -500}, // a negative lap is below any positive best
    };
    for (const Step& s : steps) {
        car.PassTime = s.passTime;
        ++car.LapCount;
        EXPECT_EQ(evaluateLap(car), s.lap);
        EXPECT_EQ(car.BestLap, s.best);
        EXPECT_EQ(car.PrevPassTime, s.passTime);
    }
}

TEST(EvaluateLap, ALapOfExactlyTheNoBestValueNeverBecomesBest) {
    TCars car{"", 0, 0, NoBestLap, -1};
    for (std::int32_t t : {1000, 10999, 20998}) {
        car.PassTime = t;
        ++car.LapCount;
        evaluateLap(car);
    }
    EXPECT_EQ(car.LapCount, 2);
    EXPECT_EQ(car.BestLap, NoBestLap);
}

TEST(CarTable, ResetAndFastestOfTheFirstTwo) {
    CarTable cars;
    for (int n = FirstCar; n <= LastCar; ++n)
        EXPECT_EQ(cars[n].LapCount, 0) << "all zero before the first reset";
    cars.reset();
    for (int n = FirstCar; n <= LastCar; ++n) {
        EXPECT_EQ(cars[n].LapCount, -1);
        EXPECT_EQ(cars[n].BestLap, NoBestLap);
    }
    EXPECT_EQ(fastestOfFirstTwo(cars), 0);
    cars[2].BestLap = 7000;
    EXPECT_EQ(fastestOfFirstTwo(cars), 2);
    cars[1].BestLap = 6999;
    EXPECT_EQ(fastestOfFirstTwo(cars), 1);
    cars[5].BestLap = 1;
    EXPECT_EQ(fastestOfFirstTwo(cars), 1) << "only cars 1 and 2 compete for the labels";
    EXPECT_THROW(cars[0], std::out_of_range);
    EXPECT_THROW(cars[9], std::out_of_range);
}

TEST(PassageFromReply, OnlyValidTelegramsOfTableCars) {
    const std::string worked = "?100102>0406$";
    const auto passage = passageFromReply(worked);
    ASSERT_TRUE(passage.has_value());
    EXPECT_EQ(passage->car, 1);
    EXPECT_EQ(passage->time, 123456);

    std::string car9 = worked;
    car9[1] = '9';
    car9[11] = static_cast<char>(car9[11] + 8); // keep the checksum right
    std::string car0 = worked;
    car0[1] = '0';
    car0[11] = '5';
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
