/*
 * Trims, compares, folds and parses short texts byte by byte without consulting the locale; the
 * comparisons and the folded key share one ASCII fold, so they agree on which letters are equal.
 */
#include "session/TextRules.h"

#include <charconv>

namespace session {

namespace {

bool isControlOrBlank(char c) {
    // The cast matters where char is signed: byte 0xC3 would be -61 there, count as <= 32 and be
    // cut off a UTF-8 word.
    return static_cast<unsigned char>(c) <= 32;
}

char foldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

std::string_view stripControlAndBlanks(std::string_view text) {
    while (!text.empty() && isControlOrBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isControlOrBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (foldAscii(a[i]) != foldAscii(b[i]))
            return false;
    }
    return true;
}

bool startsWithIgnoreCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

std::string foldCase(std::string_view text) {
    std::string folded(text);
    for (char& c : folded)
        c = foldAscii(c);
    return folded;
}

std::optional<int> parseDecimalInteger(std::string_view text) {
    // from_chars takes "-" but not "+", and nothing may follow the digits.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // Without this check "+-5" would lose its plus and be read as -5.
        if (!text.empty() && text.front() == '-')
            return std::nullopt;
    }
    if (text.empty())
        return std::nullopt;
    int value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value, 10);
    // Out of range, as "2147483648", sets error; "12a" yields 12 but leaves stop at the a.
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

} // namespace session
