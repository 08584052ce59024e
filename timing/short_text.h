// Text from outside (a driver's name, a value of the session file) as the
// program passes it on: cut after a fixed number of characters, so that a
// name of a megabyte costs no more than a name, on the page, in speech, in
// the race record and in every message that quotes it.
#pragma once

#include <cstddef>
#include <string_view>

namespace timing {

// The characters a driver's name keeps wherever it is shown, said or
// recorded, and that a message keeps of a text it quotes. Forty hold any
// real name; the page's rows and a spoken lap stay short.
inline constexpr std::size_t ShortTextCharacters = 40;

// The length of the well-formed UTF-8 sequence at text[i] (1 for ASCII),
// or 0 for a byte that begins none: a stray continuation byte, an overlong
// form, a surrogate, a sequence cut short.
std::size_t utf8SequenceLength(std::string_view text, std::size_t i);

// The text's first `characters` characters, never cutting a UTF-8 sequence;
// a byte that is no UTF-8 counts as one character.
std::string_view firstCharacters(std::string_view text,
                                 std::size_t characters = ShortTextCharacters);

} // namespace timing
