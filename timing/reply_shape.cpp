#include "timing/reply_shape.h"

#include "timing/telegram.h"

#include <algorithm>

namespace timing {

namespace {

// The status reply: "?:", the status as one character a nibble (0x30 to
// 0x3F: fuel of eight cars, start light, mode, pit lane, display, on some
// units two more), a checksum of the same kind, and "$": 17 or 19 bytes.
// Its checksum is not tested: a unit whose status sums otherwise still
// answers one thing a poll, and the watch only asks for that.
constexpr std::size_t ShortStatusLength = 17;
constexpr std::size_t LongStatusLength = 19;

bool isNibbleChar(char c) {
    return (static_cast<unsigned char>(c) & 0xF0u) == 0x30u;
}

bool isStatus(std::string_view reply) {
    if (reply.size() != ShortStatusLength && reply.size() != LongStatusLength)
        return false;
    if (!reply.starts_with("?:") || !reply.ends_with('$'))
        return false;
    const std::string_view nibbles = reply.substr(2, reply.size() - 3);
    return std::all_of(nibbles.begin(), nibbles.end(), isNibbleChar);
}

} // namespace

ReplyShape replyShape(std::string_view reply) {
    if (reply.empty())
        return ReplyShape::Nothing;
    if (telegram::IsValidTelegram(reply))
        return ReplyShape::Telegram;
    if (reply == "=$" || isStatus(reply))
        return ReplyShape::Answer;
    return ReplyShape::Unreadable;
}

} // namespace timing
