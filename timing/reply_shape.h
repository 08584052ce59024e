// What one poll's reply is, as far as the timing can read it. The unit
// answers every poll with exactly one thing: a passage telegram when a car
// has crossed the line, its status otherwise, and "=$" to a reset. Anything
// else in one read (two answers together, a piece of one, another device's
// bytes) can never be read, since a reply is read as one telegram or not at
// all.
#pragma once

#include <string_view>

namespace timing {

enum class ReplyShape {
    Nothing,    // no byte came
    Telegram,   // a valid passage telegram, of any car number
    Answer,     // the unit's status or the reset's acknowledgement
    Unreadable, // bytes that are neither
};

ReplyShape replyShape(std::string_view reply);

} // namespace timing
