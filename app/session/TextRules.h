// Text rules shared by the INI file and the session storage: the stripping,
// the letter-case folding and the reading of numbers that both apply.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace session {

// Removes leading and trailing bytes of codes 0 to 32 (blanks, tabs, line
// ends and other control characters). Bytes of UTF-8 sequences are >= 0x80
// and therefore never removed.
std::string_view stripControlAndBlanks(std::string_view text);

// Letter case is folded for ASCII letters only; every other byte, including
// those of UTF-8 sequences, must be equal.
bool equalsIgnoreCase(std::string_view a, std::string_view b);
bool startsWithIgnoreCase(std::string_view text, std::string_view prefix);
// The text with ASCII letters in lower case: two texts are equal ignoring
// case exactly when their folded forms are equal, so it serves as a key.
std::string foldCase(std::string_view text);

// A number is an optional "+" or "-" followed by one or more decimal digits
// and nothing else, within the range of a signed 32-bit integer. Blanks,
// hexadecimal notations, decimal points and values out of range are not
// numbers; the caller decides what a non-number means.
std::optional<int> parseDecimalInteger(std::string_view text);

} // namespace session
