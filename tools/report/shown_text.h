// Text from a record file on its way to a terminal: the file is anyone's
// bytes, and an escape sequence in a driver's name or a bad field must not
// reach the terminal as a command, nor a 50 MB field fill the screen.
#pragma once

#include "timing/short_text.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace report {

// The text with every control character written out: \r, \n, \t, \e, \x07
// style for C0 and DEL, \u0085 style for the C1 controls and the bidirectional
// marks, embeddings, overrides and isolates (U+061C, U+200E, U+200F, U+202A to
// U+202E, U+2066 to U+2069) in UTF-8, and \xFF style for bytes that are not
// UTF-8 (a terminal may read a lone 0x9B as the start of a command).
// Printable UTF-8 stays as it is.
std::string escapedControls(std::string_view text);

// A field quoted in a message: escaped, and cut after `keep` characters with
// the field's full size in bytes, so one line stays one short line.
std::string fieldInMessage(std::string_view text, std::size_t keep = timing::ShortTextCharacters);

} // namespace report
