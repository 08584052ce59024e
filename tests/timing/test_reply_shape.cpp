// What the watch counts as a reply it can read: the simulated unit's own
// bytes for each of its answers, and what a sound line never gives.
#include "timing/reply_shape.h"

#include "sim/wire.h"

#include <gtest/gtest.h>

#include <string>

using timing::ReplyShape;
using timing::replyShape;

namespace {

// Built with the simulator's own encoder, so the cases are judged on the bytes the simulated unit
// sends and follow any change to that encoding.
std::string telegram(unsigned car, std::int32_t time) {
    return sim::EncodePassage({car, time});
}

// The default gives the short form of a status with default values; a caller passes a length to
// get the long one.
std::string status(int length = sim::ShortStatusLength) {
    return sim::EncodeStatus({}, length);
}

} // namespace

TEST(ReplyShape, WhatTheUnitAnswers) {
    struct Case {
        const char* what;
        std::string reply;
        ReplyShape shape;
    };
    // The fuel values run from 0 to 15, both ends of what a nibble can hold, so no status digit
    // may be mistaken for a stray byte.
    sim::UnitStatus busy;
    busy.fuel = {0, 3, 7, 15, 15, 9, 1, 12};
    busy.startLight = 5;
    busy.pitLaneBits = 0xA5;
    // A telegram cut to 12 bytes still counts as one, whereas the 6-byte half in the next test
    // does not.
    const Case cases[] = {
        {"nothing", "", ReplyShape::Nothing},
        {"a passage", telegram(1, 123456), ReplyShape::Telegram},
        {"a passage without its end byte", telegram(1, 123456).substr(0, 12), ReplyShape::Telegram},
        {"a car outside the table is still one telegram", telegram(12, 5000), ReplyShape::Telegram},
        {"the status with no passage waiting", status(), ReplyShape::Answer},
        {"the long status of some units", status(sim::LongStatusLength), ReplyShape::Answer},
        {"a status of every nibble", sim::EncodeStatus(busy), ReplyShape::Answer},
        {"the reset's acknowledgement", std::string(sim::ResetAck), ReplyShape::Answer},
    };
    for (const Case& c : cases)
        EXPECT_EQ(replyShape(c.reply), c.shape) << c.what;
}

TEST(ReplyShape, WhatCanNeverBeRead) {
    struct Case {
        const char* what;
        std::string reply;
    };
    // The joined and cut telegrams below derive from this sound one, so what makes them unreadable
    // is the joining or the cut, not the content.
    const std::string one = telegram(1, 5000);
    // Several cases break a single rule. "?:" with fourteen F and "$" has a status's start and
    // end, leaving its digits to refuse; the 18-byte one ends in "$" too, leaving its length.
    const Case cases[] = {
        {"two telegrams in one read", one + telegram(2, 5100)},
        {"many telegrams, a flood", std::string(one + one + one + one + one)},
        {"a telegram and a status", one + status()},
        {"two statuses, as when two programs poll", status() + status()},
        {"a status and the acknowledgement", status() + std::string(sim::ResetAck)},
        {"the first half of a telegram", one.substr(0, 6)},
        {"a telegram with a wrong checksum", sim::EncodePassage({1, 5000, 1, true})},
        {"a status cut short", status().substr(0, 16)},
        {"a status without its end", status().substr(0, 16) + "0"},
        {"a status of 18 bytes", status().substr(0, 16) + "0$"},
        {"a status with a byte other than a nibble", "?:" + std::string(14, 'F') + "$"},
        {"a status that does not start with ?:", "?;" + status().substr(2)},
        {"a status that starts otherwise", "!:" + status().substr(2)},
        {"another device's text", "$GPGGA,123519,4807.038,N"},
        {"a lone byte", std::string(1, '\0')},
        {"the acknowledgement doubled", "=$=$"},
    };
    // EXPECT lets the loop go on after a failure, and the text names the case that failed.
    for (const Case& c : cases)
        EXPECT_EQ(replyShape(c.reply), ReplyShape::Unreadable) << c.what;
}
