// The simulator's encoder is written from the wire format independently of
// the timer's decoder; each must read what the other writes.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "sim/wire.h"
#include "timing/telegram.h"

namespace {

// One passage of the tables below. It has no field for the checksum fault, so a test that wants a
// bad telegram sets that on the sim::Passage itself.
struct Scheduled {
    unsigned car;
    std::int32_t timeMs;
    unsigned sensor;
};

// Bytes 2..12 of anything the unit sends are nibble characters 0x30..0x3F.
void expectNibbleCharacters(const std::string& bytes, std::size_t first, std::size_t last) {
    // Both ends are included and count from 0; the message adds 1 to count bytes from 1.
    for (std::size_t i = first; i <= last; ++i)
        EXPECT_EQ(static_cast<unsigned char>(bytes[i]) & 0xF0u, 0x30u) << "byte " << i + 1;
}

TEST(SimWire, WorkedExampleIsByteForByteTheUnitsTelegram) {
    // 123456 is 0x0001E240. Each byte goes out low nibble first, so 00 01 E2 40 becomes "00",
    // "10", "2>", "04". Before it stands the car, after it the sensor 0, then the sum of the
    // nibbles: 1+1+2+14+4 = 22, of which the low nibble 6 is sent.
    EXPECT_EQ(sim::EncodePassage({.car = 1, .timeMs = 123456, .sensor = 0}), "?100102>0406$");
}

TEST(SimWire, ScheduledPassagesDecodeToTheirCarAndTime) {
    // 0x00012E40 is 123456 with the two nibbles of one byte exchanged, so a wrong nibble order
    // cannot pass unseen. -1 sets every nibble to 15, and INT32_MIN only the top bit.
    std::vector<Scheduled> table = {
        {1, 123456, 0},    {1, 123456, 1},     {1, 0, 1},          {2, -1, 1},
        {3, INT32_MIN, 1}, {4, INT32_MAX, 1},  {5, 0x00012E40, 1}, {6, 0x7FFF0000, 2},
        {7, 9000, 3},      {8, 0x0F0F0F0F, 1}, {2, -500, 1},       {1, 2147483000, 1},
    };
    for (unsigned car = 1; car <= 8; ++car)
        table.push_back({car, static_cast<std::int32_t>(car * 7777), 1});
    // The sensor is a single nibble, so 0 to 15 is its whole range.
    for (unsigned sensor = 0; sensor <= 15; ++sensor)
        table.push_back({1, 8000, sensor});

    for (const Scheduled& s : table) {
        SCOPED_TRACE("car " + std::to_string(s.car) + " time " + std::to_string(s.timeMs) +
                     " sensor " + std::to_string(s.sensor));
        const std::string bytes =
            sim::EncodePassage({.car = s.car, .timeMs = s.timeMs, .sensor = s.sensor});
        // Must stop the test on failure: front, back and the fixed indexes below need the full
        // length.
        ASSERT_EQ(bytes.size(), sim::TelegramLength);
        EXPECT_EQ(bytes.front(), '?');
        EXPECT_EQ(bytes.back(), '$');
        expectNibbleCharacters(bytes, 1, 11);
        EXPECT_EQ(static_cast<unsigned>(bytes[10]) & 0x0Fu, s.sensor);
        ASSERT_TRUE(telegram::IsValidTelegram(bytes)) << bytes;
        EXPECT_EQ(telegram::TelegramCar(bytes), static_cast<std::int32_t>(s.car));
        EXPECT_EQ(telegram::TelegramTime(bytes), s.timeMs);
    }
}

TEST(SimWire, CarNumbersOutsideTheTrackPassUnchanged) {
    for (const unsigned car : {0u, 9u, 10u, 11u, 12u, 13u, 14u, 15u}) {
        SCOPED_TRACE("car " + std::to_string(car));
        const std::string bytes = sim::EncodePassage({.car = car, .timeMs = 4242});
        // Car 10 becomes 0x3A, which is ':'.
        EXPECT_EQ(bytes[1], static_cast<char>(0x30 + car));
        ASSERT_TRUE(telegram::IsValidTelegram(bytes));
        EXPECT_EQ(telegram::TelegramCar(bytes), static_cast<std::int32_t>(car));
        EXPECT_EQ(telegram::TelegramTime(bytes), 4242);
    }
}

TEST(SimWire, WrongChecksumFaultIsRejectedAndTouchesOnlyTheChecksum) {
    for (const Scheduled& s : std::vector<Scheduled>{
             {1, 123456, 0}, {2, -1, 1}, {8, INT32_MIN, 15}, {15, INT32_MAX, 1}}) {
        SCOPED_TRACE("time " + std::to_string(s.timeMs));
        const sim::Passage good{.car = s.car, .timeMs = s.timeMs, .sensor = s.sensor};
        // A copy, so that the flag is the only difference between the two encodings.
        sim::Passage bad = good;
        bad.wrongChecksum = true;
        const std::string goodBytes = sim::EncodePassage(good);
        const std::string badBytes = sim::EncodePassage(bad);
        EXPECT_FALSE(telegram::IsValidTelegram(badBytes)) << badBytes;
        ASSERT_EQ(badBytes.size(), goodBytes.size());
        EXPECT_NE(badBytes[11], goodBytes[11]);
        // The checksum is at index 11; this and the next check compare everything before and after
        // it.
        EXPECT_EQ(badBytes.substr(0, 11), goodBytes.substr(0, 11));
        EXPECT_EQ(badBytes.substr(12), goodBytes.substr(12));
        // Still a character the unit could send: the fault is in the sum only.
        expectNibbleCharacters(badBytes, 11, 11);
    }
}

TEST(SimWire, StatusRepliesAndAcknowledgementAreNoTelegrams) {
    sim::UnitStatus busy;
    busy.fuel = {0, 1, 7, 8, 14, 15, 3, 9};
    busy.startLight = 5;
    busy.mode = 3;
    // Two different nibbles, 10 and 5.
    busy.pitLaneBits = 0xA5;
    busy.display = 9;
    for (const int length : {sim::ShortStatusLength, sim::LongStatusLength}) {
        for (const sim::UnitStatus& status : {sim::UnitStatus{}, busy}) {
            SCOPED_TRACE("length " + std::to_string(length));
            const std::string bytes = sim::EncodeStatus(status, length);
            ASSERT_EQ(bytes.size(), static_cast<std::size_t>(length));
            // These two characters alone do not mark a status reply: a telegram of car 10 begins
            // with them too.
            EXPECT_EQ(bytes.substr(0, 2), "?:");
            EXPECT_EQ(bytes.back(), '$');
            expectNibbleCharacters(bytes, 2, bytes.size() - 2);
            EXPECT_FALSE(telegram::IsValidTelegram(bytes));
        }
    }
    // One character for each fuel value, in car order from index 2: 14 gives '>' and 15 gives '?',
    // so a '?' can also stand inside a reply.
    EXPECT_EQ(sim::EncodeStatus(busy).substr(2, 8), "0178>?39");
    EXPECT_FALSE(telegram::IsValidTelegram(sim::ResetAck));
}

} // namespace
