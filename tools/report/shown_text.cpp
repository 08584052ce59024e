#include "report/shown_text.h"

#include "timing/short_text.h"

#include <cstdio>

namespace report {

namespace {

std::string hexByte(unsigned char byte) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\x%02X", byte);
    return buffer;
}

// The code point of a well-formed UTF-8 sequence of that length.
char32_t codePoint(std::string_view sequence) {
    const auto byte = [&](std::size_t k) {
        return char32_t(static_cast<unsigned char>(sequence[k]));
    };
    if (sequence.size() == 2)
        return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    if (sequence.size() == 3)
        return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 |
           (byte(3) & 0x3F);
}

// The C1 controls, and the marks, embeddings, overrides and isolates that
// turn the text after them around on a terminal: a right-to-left override
// in a name would show the rest of the line, other names included, reversed.
bool isHiddenControl(char32_t c) {
    return (c >= 0x80 && c < 0xA0) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

std::string escapedControls(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            shown += char(c);
            ++i;
            continue;
        }
        switch (c) {
        case '\r':
            shown += "\\r";
            ++i;
            continue;
        case '\n':
            shown += "\\n";
            ++i;
            continue;
        case '\t':
            shown += "\\t";
            ++i;
            continue;
        case 0x1B:
            shown += "\\e";
            ++i;
            continue;
        default:
            break;
        }
        if (c < 0x80) {
            shown += hexByte(c);
            ++i;
            continue;
        }
        const std::size_t length = timing::utf8SequenceLength(text, i);
        if (length == 0) {
            shown += hexByte(c);
            ++i;
        } else if (const char32_t point = codePoint(text.substr(i, length));
                   isHiddenControl(point)) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04X", unsigned(point));
            shown += buffer;
            i += length;
        } else {
            shown.append(text.substr(i, length));
            i += length;
        }
    }
    return shown;
}

std::string fieldInMessage(std::string_view text, std::size_t keep) {
    // Cut before escaping, on a character boundary, so a huge field costs
    // no more than its first characters.
    const std::string_view kept = timing::firstCharacters(text, keep);
    std::string shown = "'";
    shown += escapedControls(kept);
    if (kept.size() >= text.size())
        return shown += "'";
    shown += "…' (";
    shown += std::to_string(text.size());
    return shown += " Bytes)";
}

} // namespace report
