// The control unit's wire format: commands the timer sends, and the passage
// telegram it answers with. Pure functions over raw bytes; no Qt, no I/O.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace telegram {

// Commands, written exactly as these bytes with nothing added.
inline constexpr std::string_view PollCommand = "\"?";
inline constexpr std::string_view ResetFirstWrite = "\"=";
inline constexpr std::string_view ResetSecondWrite = "1$";

// A reply of this many bytes or more is never a telegram.
inline constexpr std::size_t TooLongLength = 14;
// A telegram needs positions 1 to 12; position 13 is optional.
inline constexpr std::size_t MinLength = 12;

// Timestamp of the telegram decoded last; 0 at program start.
extern std::int32_t LastTelegramTime;

// Every byte as two upper-case hexadecimal digits, high digit first.
std::string StrToHexDigits(std::string_view text);

// True for a reply of 12 or 13 bytes whose position 12 equals the checksum
// over the low nibbles of positions 2 to 11. Shorter replies are no telegram.
bool IsValidTelegram(std::string_view text);

// Decodes the timestamp of positions 3 to 10 into LastTelegramTime without
// testing the checksum. Replies that cannot be a telegram leave it unchanged.
void DecodeTelegramTime(std::string_view text);

// Timestamp in ms of a valid telegram (also stored in LastTelegramTime);
// 0 for a reply that fails IsValidTelegram.
std::int32_t TelegramTime(std::string_view text);

// Car number 0 to 15 of a valid telegram; -1 for a reply that fails the test.
std::int32_t TelegramCar(std::string_view text);

} // namespace telegram
