/*
 * Walks UTF-8 from the front, one sequence at a time, and hands back a view into the caller's own
 * bytes. firstCharacters advances by whatever utf8SequenceLength reports at each position. Nothing
 * is copied, so the result is valid only as long as the text behind it.
 */
#include "timing/short_text.h"

namespace timing {

std::size_t utf8SequenceLength(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The size test comes first, as byte(i + 1) would otherwise read past the end. Only the second
    // byte has the narrowed range.
    if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    return length;
}

std::string_view firstCharacters(std::string_view text, std::size_t characters) {
    // Only the kept characters are looked at: a huge text costs no more.
    std::size_t end = 0;
    for (std::size_t counted = 0; end < text.size() && counted < characters; ++counted) {
        const std::size_t length = utf8SequenceLength(text, end);
        // A 0 still steps one byte, or the loop would never end.
        end += length ? length : 1;
    }
    return text.substr(0, end);
}

} // namespace timing
