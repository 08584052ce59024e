// Reads a seconds text back into milliseconds without strtod, whose result
// would follow the C locale that the toolkit changes at start-up. Accepts
// only the form the display may show: an optional "-", whole seconds without
// leading zeros, then optionally the separator and one to three digits of
// which the last is not 0. Anything else (an exponent, grouping, a second
// separator, trailing zeros) is no seconds text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

inline std::optional<std::int64_t> parseSecondsText(std::string_view text,
                                                    std::string_view separator) {
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };

    std::int64_t whole = 0;
    std::size_t wholeDigits = 0;
    while (wholeDigits < text.size() && isDigit(text[wholeDigits])) {
        whole = whole * 10 + (text[wholeDigits] - '0');
        ++wholeDigits;
        if (wholeDigits > 10)
            return std::nullopt;
    }
    if (wholeDigits == 0 || (wholeDigits > 1 && text.front() == '0'))
        return std::nullopt;
    text.remove_prefix(wholeDigits);

    std::int64_t fraction = 0;
    if (!text.empty()) {
        if (!text.starts_with(separator))
            return std::nullopt;
        text.remove_prefix(separator.size());
        if (text.empty() || text.size() > 3 || text.back() == '0')
            return std::nullopt;
        std::int64_t scale = 100;
        for (const char c : text) {
            if (!isDigit(c))
                return std::nullopt;
            fraction += (c - '0') * scale;
            scale /= 10;
        }
    }
    const std::int64_t milliseconds = whole * 1000 + fraction;
    if (negative && milliseconds == 0)
        return std::nullopt; // "-0" is no seconds text
    return negative ? -milliseconds : milliseconds;
}
