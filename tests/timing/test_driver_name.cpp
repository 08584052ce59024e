// The one rule for blanks and control characters in a name, and the names a
// car goes by built on it.
#include "timing/driver_name.h"

#include <gtest/gtest.h>

#include <string>

using namespace timing;

namespace {

TEST(BlankOrControl, EveryKindOfByte) {
    struct Case {
        const char* what;
        unsigned first;
        unsigned last;
        bool blank;
    };
    // The rows run from 0x00 to 0xff without gap or overlap, so each byte value is tested once.
    const Case cases[] = {
        {"NUL", 0x00, 0x00, true},
        {"the C0 controls: tab, line breaks, escape", 0x01, 0x1f, true},
        {"the space", 0x20, 0x20, true},
        {"printable ASCII", 0x21, 0x7e, false},
        {"DEL, a control character as much as the C0 ones", 0x7f, 0x7f, true},
        {"UTF-8 continuation bytes", 0x80, 0xbf, false},
        {"UTF-8 lead bytes and the rest", 0xc0, 0xff, false},
    };
    // The counter is wider than a char, so it can pass 0xff and end the loop. Where char is
    // signed, the cast makes bytes from 0x80 up negative; a bare comparison with the space would
    // take them for blanks and break UTF-8 names.
    for (const Case& c : cases)
        for (unsigned byte = c.first; byte <= c.last; ++byte)
            EXPECT_EQ(isBlankOrControl(static_cast<char>(byte)), c.blank)
                << c.what << ": byte " << byte;
}

TEST(SpokenName, TheDriverNameWithControlsInsideAsSpaces) {
    struct Case {
        const char* what;
        int car;
        std::string entered;
        std::string spoken;
    };
    // Blanks and controls at the ends are dropped; inside, each control becomes one space and
    // spaces already there are not merged. If nothing is left, the text falls back to the car's
    // number.
    const Case cases[] = {
        {"a name as it is", 1, "Anna", "Anna"},
        {"blanks around go, as for the driver name", 2, " \tBen\r\n", "Ben"},
        {"a line break inside is a pause", 3, "Anna\nLena", "Anna Lena"},
        {"a tab inside too", 4, "Anna\tLena", "Anna Lena"},
        {"DEL inside too", 5, "Anna\x7fLena", "Anna Lena"},
        {"DEL at the end goes", 6, "Anna\x7f", "Anna"},
        {"spaces inside stay as they are", 7, "Anna  Lena", "Anna  Lena"},
        {"nothing but controls: the car's number", 8, "\x7f\t\x01", "Auto 8"},
        {"UTF-8 stays whole", 1, "J\xc3\xbcrgen", "J\xc3\xbcrgen"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(spokenName(c.car, c.entered), c.spoken) << c.what;
        // Raw input and a name that driverName has already handled must sound alike, so a caller
        // may pass either.
        EXPECT_EQ(spokenName(c.car, driverName(c.car, c.entered)), c.spoken)
            << c.what << ": the driver name is said the same";
    }
}

} // namespace
