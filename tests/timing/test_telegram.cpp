/*
 * Checks the decoding of the timing unit's replies, whose bytes carry their data in the low
 * nibble. Position 2 holds the car, positions 3 to 10 the time and position 12 a checksum over
 * positions 2 to 11. A reply of 12 or 13 bytes is judged by that checksum; other lengths are
 * refused. A decoded time also lands in the global LastTelegramTime, so tests that watch it first
 * set a value of their own.
 */
#include "timing/telegram.h"

#include <gtest/gtest.h>

#include <string>

using namespace telegram;

namespace {

// Positions count from 1, as in the telegram's description, hence the - 1. The text is taken by
// value, so Worked stays as it is.
std::string withByte(std::string text, std::size_t position, char byte) {
    text[position - 1] = byte;
    return text;
}

// Builds a telegram from the eight nibbles of positions 3..10, car nibble and
// position-11 byte, with the correct checksum.
std::string makeTelegram(char car, const std::string& timeNibbles, char pos11 = '0') {
    std::string t = "?";
    t += car;
    t += timeNibbles;
    t += pos11;
    // Adds the low nibbles of positions 2 to 11 and keeps the low nibble of the sum. For Worked
    // that is 1 + 1 + 2 + 14 + 4 = 22 = 0x16, so the digit is 6.
    unsigned sum = 0;
    for (std::size_t i = 1; i <= 10; ++i)
        sum += static_cast<unsigned char>(t[i]) & 0x0Fu;
    t += static_cast<char>((sum & 0x0Fu) | 0x30u);
    t += '$';
    return t;
}

} // namespace

TEST(StrToHexDigits, EveryByteAsTwoUpperCaseDigits) {
    EXPECT_EQ(StrToHexDigits(""), "");
    EXPECT_EQ(StrToHexDigits("?1"), "3F31");
    // The length is given because the text begins with a zero byte, at which a plain literal would
    // end.
    EXPECT_EQ(StrToHexDigits(std::string("\x00\xff\x0a", 3)), "00FF0A");
}

struct ValidityCase {
    const char* what;
    std::string reply;
    bool valid;
    std::int32_t car;
    std::int32_t time;
};

class TelegramCases : public ::testing::TestWithParam<ValidityCase> {};

TEST_P(TelegramCases, DecodesOrRejects) {
    const ValidityCase& c = GetParam();
    EXPECT_EQ(IsValidTelegram(c.reply), c.valid) << c.what;
    // Car and time are compared for valid replies only; the zeros in the refused cases are
    // fillers.
    if (c.valid) {
        EXPECT_EQ(TelegramCar(c.reply), c.car) << c.what;
        EXPECT_EQ(TelegramTime(c.reply), c.time) << c.what;
        EXPECT_EQ(LastTelegramTime, c.time) << c.what;
    }
}

// Car 1 at 123456 ms (0x0001E240), checksum 6 in position 12.
const std::string Worked = "?100102>0406$";

// Each pair of time nibbles has the low one first: 00 10 2> 04 reads as 00 01 E2 40. Exchanging
// positions 7 and 8 turns E2 into 2E, giving 0x00012E40 = 77376, and the sum does not notice. 'F'
// shares the low nibble of '6' but fails in position 12, where the whole byte counts.
INSTANTIATE_TEST_SUITE_P(
    Table, TelegramCases,
    ::testing::Values(
        ValidityCase{"worked example, 13 bytes", Worked, true, 1, 123456},
        ValidityCase{"without position 13", Worked.substr(0, 12), true, 1, 123456},
        ValidityCase{"other byte in position 1", withByte(Worked, 1, 'x'), true, 1, 123456},
        ValidityCase{"other byte in position 13", withByte(Worked, 13, '\0'), true, 1, 123456},
        ValidityCase{"car digit A has low nibble 1", withByte(Worked, 2, 'A'), true, 1, 123456},
        ValidityCase{"position 12 compared as a whole byte", withByte(Worked, 12, 'F'), false, 0,
                     0},
        ValidityCase{"wrong checksum", withByte(Worked, 12, '7'), false, 0, 0},
        ValidityCase{"positions 7 and 8 exchanged",
                     "?10010>2"
                     "0406$",
                     true, 1, 77376},
        ValidityCase{"14 bytes", Worked + "$", false, 0, 0},
        ValidityCase{"26 bytes: two telegrams", Worked + Worked, false, 0, 0},
        ValidityCase{"most negative timestamp", makeTelegram('1', "08000000"), true, 1, INT32_MIN},
        ValidityCase{"all nibbles F", makeTelegram('2', "????????"), true, 2, -1},
        ValidityCase{"largest timestamp", makeTelegram('3', "?7??????"), true, 3, INT32_MAX},
        ValidityCase{"car nibble 0", makeTelegram('0', "00000000"), true, 0, 0},
        ValidityCase{"car nibble 9", makeTelegram('9', "00000000"), true, 9, 0},
        ValidityCase{"car nibble 15", makeTelegram('?', "00000000"), true, 15, 0},
        ValidityCase{"high nibbles ignored in 2..11",
                     makeTelegram('\xf4', "\x81\x90\xa0\xb0\xc0\xd0\xe0\xf0", '\x7f'), true, 4,
                     0x01000000}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(Telegram, ShortRepliesAreNoTelegramAndLeaveTheTimeAlone) {
    LastTelegramTime = 4711;
    // Runs from the empty reply up to one byte below the minimum; 4711 has to survive each of
    // them.
    for (std::size_t length = 0; length < MinLength; ++length) {
        const std::string reply = Worked.substr(0, length);
        EXPECT_FALSE(IsValidTelegram(reply)) << length;
        EXPECT_EQ(TelegramCar(reply), -1) << length;
        DecodeTelegramTime(reply);
        EXPECT_EQ(LastTelegramTime, 4711) << length;
    }
}

TEST(Telegram, DecodeIgnoresChecksumButNotLength) {
    LastTelegramTime = 0;
    DecodeTelegramTime(withByte(Worked, 12, 'F'));
    EXPECT_EQ(LastTelegramTime, 123456);
    // Read as a time this would be 0x01000000, so an unchanged 123456 shows that the two extra
    // bytes stopped the decoding.
    DecodeTelegramTime(makeTelegram('1', "10000000") + "xx");
    EXPECT_EQ(LastTelegramTime, 123456) << "14 bytes or more leave the value unchanged";
}

TEST(Telegram, TooLongEvenWhenPositionsTwoToTwelveWouldPass) {
    const std::string longer = Worked + "more";
    EXPECT_FALSE(IsValidTelegram(longer));
    // For a reply of the wrong length TelegramTime answers 0, while DecodeTelegramTime leaves the
    // last time standing.
    EXPECT_EQ(TelegramTime(longer), 0);
}
