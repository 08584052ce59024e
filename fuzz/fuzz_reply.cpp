// One input is a sequence of poll replies fed through the tick's record step
// on one car table, the way the window does it, with every telegram function
// called on each reply as well. The decoding is checked against a second,
// independent reading of the wire format.
//
// Input layout: the first byte selects the starting table (bit 0 set: the
// table as at program start, all zero; clear: as after a reset). Then each
// reply is a length byte followed by that many bytes (length byte modulo 32,
// cut short at the end of the input); the length byte 0xFF instead presses
// the reset.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "seconds_text_parse.h"
#include "timing/cars.h"
#include "timing/passage.h"
#include "timing/telegram.h"

namespace {

constexpr std::uint8_t ResetMarker = 0xFF;
constexpr std::size_t MaxReplyLength = 32;

unsigned lowNibble(std::string_view reply, std::size_t position) {
    return static_cast<unsigned char>(reply[position - 1]) & 0x0Fu;
}

// The wire format read a second way: the telegram's timestamp as the digit
// string d4 d3 d6 d5 d8 d7 d10 d9, most significant first.
struct ReferenceTelegram {
    bool valid = false;
    bool decodable = false; // 12 or 13 bytes: positions 3 to 10 are there
    std::int32_t car = 0;
    std::int32_t time = 0;
};

ReferenceTelegram readReference(std::string_view reply) {
    ReferenceTelegram reference;
    if (reply.size() != 12 && reply.size() != 13)
        return reference;
    reference.decodable = true;
    constexpr std::size_t DigitOrder[] = {4, 3, 6, 5, 8, 7, 10, 9};
    std::uint32_t value = 0;
    for (const std::size_t position : DigitOrder)
        value = value * 16 + lowNibble(reply, position);
    reference.time = static_cast<std::int32_t>(value);
    reference.car = static_cast<std::int32_t>(lowNibble(reply, 2));
    unsigned sum = 0;
    for (std::size_t position = 2; position <= 11; ++position)
        sum += lowNibble(reply, position);
    reference.valid = static_cast<unsigned char>(reply[11]) == ((sum % 16) | 0x30u);
    return reference;
}

void checkHexDigits(std::string_view reply) {
    const std::string digits = telegram::StrToHexDigits(reply);
    FUZZ_CHECK(digits.size() == reply.size() * 2);
    auto digitValue = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1; // lower case or anything else is wrong
    };
    for (std::size_t i = 0; i < reply.size(); ++i) {
        const int high = digitValue(digits[2 * i]);
        const int low = digitValue(digits[2 * i + 1]);
        FUZZ_CHECK(high >= 0 && low >= 0);
        FUZZ_CHECK(high * 16 + low == static_cast<unsigned char>(reply[i]));
    }
}

void checkTelegramFunctions(std::string_view reply, const ReferenceTelegram& reference) {
    checkHexDigits(reply);
    FUZZ_CHECK(telegram::IsValidTelegram(reply) == reference.valid);

    const std::int32_t before = telegram::LastTelegramTime;
    telegram::DecodeTelegramTime(reply);
    FUZZ_CHECK(telegram::LastTelegramTime == (reference.decodable ? reference.time : before));

    const std::int32_t kept = telegram::LastTelegramTime;
    const std::int32_t time = telegram::TelegramTime(reply);
    const std::int32_t car = telegram::TelegramCar(reply);
    if (reference.valid) {
        FUZZ_CHECK(time == reference.time);
        FUZZ_CHECK(telegram::LastTelegramTime == reference.time);
        FUZZ_CHECK(car == reference.car && car >= 0 && car <= 15);
    } else {
        FUZZ_CHECK(time == 0);
        FUZZ_CHECK(car == -1);
        FUZZ_CHECK(telegram::LastTelegramTime == kept);
    }
}

// The display's seconds text, under both separators, must read back to the
// same milliseconds and differ only in the separator.
void checkSecondsText(std::int32_t milliseconds) {
    const std::string point = timing::secondsText(milliseconds, ".");
    const std::string comma = timing::secondsText(milliseconds, ",");
    FUZZ_CHECK(parseSecondsText(point, ".") == std::optional<std::int64_t>(milliseconds));
    FUZZ_CHECK(parseSecondsText(comma, ",") == std::optional<std::int64_t>(milliseconds));
    std::string pointAsComma = point;
    for (char& c : pointAsComma) {
        if (c == '.')
            c = ',';
    }
    FUZZ_CHECK(pointAsComma == comma);
}

bool sameRecord(const timing::TCars& a, const timing::TCars& b) {
    return a.Name == b.Name && a.PassTime == b.PassTime && a.PrevPassTime == b.PrevPassTime &&
           a.BestLap == b.BestLap && a.LapCount == b.LapCount && a.HasBestLap == b.HasBestLap;
}

// Steps 9 to 12 of the tick, then what the window shows for the passage.
void recordPassage(timing::CarTable& cars, const timing::Passage& passage) {
    const timing::CarTable before = cars;
    timing::TCars& record = cars[passage.car];
    record.PassTime = passage.time;
    record.LapCount += 1;
    const std::int32_t lap = timing::evaluateLap(record);

    const timing::TCars& old = before[passage.car];
    const auto expectedLap = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(passage.time) - static_cast<std::uint32_t>(old.PrevPassTime));
    FUZZ_CHECK(lap == expectedLap);
    // From the third passage on a positive lap is the best one when there is
    // none yet or when it is strictly shorter.
    const bool counts = record.LapCount > 1 && lap > 0 && (!old.HasBestLap || lap < old.BestLap);
    FUZZ_CHECK(record.BestLap == (counts ? lap : old.BestLap));
    FUZZ_CHECK(record.HasBestLap == (counts || old.HasBestLap));
    FUZZ_CHECK(!record.HasBestLap || record.BestLap > 0);
    FUZZ_CHECK(record.PassTime == passage.time && record.PrevPassTime == passage.time);
    FUZZ_CHECK(record.LapCount == old.LapCount + 1 && record.Name == old.Name);
    for (int car = timing::FirstCar; car <= timing::LastCar; ++car) {
        if (car != passage.car)
            FUZZ_CHECK(sameRecord(cars[car], before[car]));
    }

    checkSecondsText(lap);
    checkSecondsText(record.BestLap);

    // A car without a best lap is slower than any car with one.
    auto rank = [&](int car) -> std::int64_t {
        return cars[car].HasBestLap ? cars[car].BestLap : INT64_MAX;
    };
    const int holder = timing::fastestOfFirstTwo(cars);
    FUZZ_CHECK(holder == (rank(1) < rank(2) ? 1 : rank(2) < rank(1) ? 2 : 0));
    if (holder != 0)
        checkSecondsText(cars[holder].BestLap);
}

void handleReply(timing::CarTable& cars, std::string_view reply) {
    const ReferenceTelegram reference = readReference(reply);
    checkTelegramFunctions(reply, reference);

    const std::optional<timing::Passage> passage = timing::passageFromReply(reply);
    if (reply.size() >= telegram::TooLongLength || reply.size() < telegram::MinLength)
        FUZZ_CHECK(!passage);
    const bool expected = reference.valid && timing::isTableCar(reference.car);
    FUZZ_CHECK(passage.has_value() == expected);
    if (!passage)
        return;
    FUZZ_CHECK(passage->car >= timing::FirstCar && passage->car <= timing::LastCar);
    FUZZ_CHECK(passage->car == reference.car && passage->time == reference.time);
    checkSecondsText(passage->time);
    recordPassage(cars, *passage);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    timing::CarTable cars;
    if ((data[0] & 1u) == 0)
        cars.reset();

    std::size_t at = 1;
    while (at < input.size()) {
        const auto length = static_cast<std::uint8_t>(input[at++]);
        if (length == ResetMarker) {
            cars.reset();
            continue;
        }
        const std::string_view reply = input.substr(at, length % MaxReplyLength);
        at += reply.size();
        handleReply(cars, reply);
    }
    return 0;
}
