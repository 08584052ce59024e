/*
 * Pins the fixed three-decimal texts for times and gaps: milliseconds and a decimal separator go
 * in, and tables of cases hold the exact text that must come out.
 */
#include "timing/board_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

using namespace timing;

TEST(BoardText, SecondsWithThreeFixedDecimals) {
    struct Case {
        const char* what;
        std::int32_t milliseconds;
        const char* separator;
        const char* text;
    };
    // The sign can't be left to the whole seconds: -500 has 0 of them, yet must read -0,500.
    // INT_MIN has no positive counterpart in 32 bits, so plain negation would not give its digits.
    const Case cases[] = {
        {"trailing zero kept", 7950, ".", "7.950"},
        {"German separator", 7950, ",", "7,950"},
        {"whole seconds", 8000, ",", "8,000"},
        {"leading zeros of the fraction", 12005, ".", "12.005"},
        {"under a second", 480, ".", "0.480"},
        {"zero", 0, ".", "0.000"},
        {"negative lap", -500, ",", "-0,500"},
        {"long timestamp", 123456789, ".", "123456.789"},
        {"most negative", INT_MIN, ".", "-2147483.648"},
        {"largest", INT_MAX, ".", "2147483.647"},
        {"a separator of more than one byte", 1250, "\xD9\xAB",
         "1\xD9\xAB"
         "250"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fixedSecondsText(c.milliseconds, c.separator), c.text) << c.what;
}

TEST(BoardText, GapsOnTheSameLapHaveFixedDecimals) {
    struct Case {
        const char* what;
        std::optional<Gap> gap;
        const char* text;
    };
    // No gap gives an empty text, but a gap of 0 ms gives +0,000. From one lap on the time is
    // dropped: 3 laps and 1500 ms read +3 Runden.
    const Case cases[] = {
        {"leader", std::nullopt, ""},
        {"same lap", Gap{0, 3840}, "+3,840"},
        {"same lap, whole seconds", Gap{0, 2000}, "+2,000"},
        {"side by side", Gap{0, 0}, "+0,000"},
        {"one lap behind", Gap{1, 0}, "+1 Runde"},
        {"laps behind, whatever the time", Gap{3, 1500}, "+3 Runden"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fixedGapText(c.gap, ","), c.text) << c.what;
}
