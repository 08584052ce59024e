/*
 * Reads a reply by 1-based positions, using the low nibble of each data byte. TelegramTime and
 * TelegramCar both pass through IsValidTelegram first, while DecodeTelegramTime checks the length
 * alone. The decoded time also stays in a global until the next decode.
 */
#include "timing/telegram.h"

namespace telegram {

std::int32_t LastTelegramTime = 0;

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

// Low nibble of the byte at 1-based position pos; the caller has checked the length.
unsigned nibbleAt(std::string_view text, std::size_t pos) {
    return static_cast<unsigned char>(text[pos - 1]) & 0x0Fu;
}

bool hasTelegramLength(std::string_view text) {
    return text.size() >= MinLength && text.size() < TooLongLength;
}

} // namespace

std::string StrToHexDigits(std::string_view text) {
    std::string digits;
    digits.reserve(text.size() * 2);
    for (const char c : text) {
        // Where char is signed, a byte from 0x80 up would otherwise give a negative index.
        const auto byte = static_cast<unsigned char>(c);
        digits.push_back(HexDigits[byte >> 4]);
        digits.push_back(HexDigits[byte & 0x0Fu]);
    }
    return digits;
}

bool IsValidTelegram(std::string_view text) {
    if (!hasTelegramLength(text))
        return false;
    unsigned sum = 0;
    for (std::size_t pos = 2; pos <= 11; ++pos)
        sum += nibbleAt(text, pos);
    // The sum's low nibble with high nibble 3: a sum of 37 (0x25) expects 0x35, the character '5'.
    const unsigned expected = (sum & 0x0Fu) | 0x30u;
    return static_cast<unsigned char>(text[11]) == expected;
}

void DecodeTelegramTime(std::string_view text) {
    if (!hasTelegramLength(text))
        return;
    // Positions 3..10 form four pairs, most significant byte first; each pair
    // carries its byte low nibble first.
    std::uint32_t value = 0;
    // Nibbles 0 0 0 0 3 0 8 E give the bytes 00 00 03 E8, so 1000 ms.
    for (std::size_t pos = 3; pos <= 9; pos += 2)
        value = (value << 8) | (nibbleAt(text, pos + 1) << 4) | nibbleAt(text, pos);
    LastTelegramTime = static_cast<std::int32_t>(value);
}

std::int32_t TelegramTime(std::string_view text) {
    // A rejected reply leaves LastTelegramTime at its earlier value, although 0 is returned.
    if (!IsValidTelegram(text))
        return 0;
    DecodeTelegramTime(text);
    return LastTelegramTime;
}

std::int32_t TelegramCar(std::string_view text) {
    if (!IsValidTelegram(text))
        return -1;
    return static_cast<std::int32_t>(nibbleAt(text, 2));
}

} // namespace telegram
