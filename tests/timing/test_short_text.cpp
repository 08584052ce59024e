// The cut of a text from outside: whole characters, never a broken UTF-8
// sequence, and no more than the kept characters looked at.
#include "timing/short_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The limit counts characters, not bytes: "Jürgen K" is 8 characters but 9 bytes long, because the
// ü takes two.
TEST(ShortText, KeepsTheFirstCharactersWhole) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t characters;
        std::string kept;
    };
    const std::string forty(40, 'a');
    // The literals are split after \x81 and \xfe because a hex escape swallows every hex digit
    // that follows, and c, d, a and b are such digits.
    const Case cases[] = {
        {"shorter than the cut", "Anna", 40, "Anna"},
        {"exactly at the cut", forty, 40, forty},
        {"one beyond the cut", forty + "b", 40, forty},
        {"umlauts count as one each", "Jürgen Köhler", 8, "Jürgen K"},
        {"a four-byte character is not split",
         "ab\xf0\x9f\x8f\x81"
         "cd",
         3, "ab\xf0\x9f\x8f\x81"},
        {"a byte that is no UTF-8 counts as one",
         "\xff\xfe"
         "abc",
         3,
         "\xff\xfe"
         "a"},
        {"a sequence cut short counts its lead byte alone", "a\xe2\x80", 2, "a\xe2"},
        {"stray continuation bytes count one each", std::string(100, '\x80'), 40,
         std::string(40, '\x80')},
        {"nothing kept", "Anna", 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(timing::firstCharacters(c.text, c.characters), c.kept) << c.what;
    // Called without a count, so the default applies; each x is one byte, which makes size() the
    // number of characters kept.
    EXPECT_EQ(timing::firstCharacters(std::string(1 << 20, 'x')).size(),
              timing::ShortTextCharacters)
        << "the default cut";
}

// A length of 0 means that no well-formed sequence starts at the given position, whatever the
// reason.
TEST(ShortText, SequenceLengthsOfWellFormedUtf8Only) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t length;
    };
    // The rejected forms turn on the second byte: after E0 it must be at least A0, after ED at
    // most 9F and after F4 at most 8F. C0 can never begin a sequence.
    const Case cases[] = {
        {"ASCII", "a", 1},
        {"two bytes", "\xc3\xbc", 2},
        {"three bytes", "\xe2\x80\xae", 3},
        {"four bytes", "\xf0\x9f\x8f\x81", 4},
        {"an overlong form", "\xc0\xaf", 0},
        {"an overlong three-byte form", "\xe0\x80\xaf", 0},
        {"a surrogate", "\xed\xa0\x80", 0},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", 0},
        {"a continuation byte alone", "\x80", 0},
        {"cut short", "\xe2\x80", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(timing::utf8SequenceLength(c.text, 0), c.length) << c.what;
}

} // namespace
