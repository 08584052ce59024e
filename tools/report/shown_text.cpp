#include "shown_text.h"

#include <cstdio>

namespace report {

namespace {

std::string hexByte(unsigned char byte) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\x%02X", byte);
    return buffer;
}

// Length of the well-formed UTF-8 sequence at text[i], or 0.
std::size_t utf8Length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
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
    if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    return length;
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
        const std::size_t length = utf8Length(text, i);
        if (length == 0) {
            shown += hexByte(c);
            ++i;
        } else if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04X",
                          static_cast<unsigned char>(text[i + 1]));
            shown += buffer;
            i += 2;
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
    std::size_t end = 0;
    for (std::size_t characters = 0; end < text.size() && characters < keep; ++characters) {
        const std::size_t length = utf8Length(text, end);
        end += length ? length : 1;
    }
    std::string shown = "'";
    shown += escapedControls(text.substr(0, end));
    if (end >= text.size())
        return shown += "'";
    shown += "…' (";
    shown += std::to_string(text.size());
    return shown += " Bytes)";
}

} // namespace report
