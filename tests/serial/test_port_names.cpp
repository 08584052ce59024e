#include "PortNames.h"

#include <QStringList>

#include <gtest/gtest.h>

TEST(PortNames, CandidatesAreComOneToThirtyWithoutLeadingZeros) {
    EXPECT_EQ(PortNames::FirstCandidate, 1);
    EXPECT_EQ(PortNames::LastCandidate, 30);
    EXPECT_EQ(PortNames::candidateName(1), "COM1");
    EXPECT_EQ(PortNames::candidateName(30), "COM30");
}

TEST(PortNames, DefaultTableReachesUartsAndUsbAdapters) {
    struct Case {
        const char* name;
        const char* path;
    };
    const Case cases[] = {
        {"COM1", "/dev/ttyS0"},
        {"COM4", "/dev/ttyS3"},
        {"COM5", "/dev/ttyUSB0"},
        {"COM7", "/dev/ttyUSB2"},
        {"COM14", "/dev/ttyUSB9"},
        {"COM15", "/dev/ttyACM0"},
        {"COM24", "/dev/ttyACM9"},
        {"COM25", "/dev/ttyS4"},
        {"COM30", "/dev/ttyS9"},
        {"com7", "/dev/ttyUSB2"},
        {"Com15", "/dev/ttyACM0"},
        // Names the table has no device for.
        {"COM0", ""},
        {"COM31", ""},
        {"COM07", ""},
        {"COM", ""},
        {"COMx", ""},
        {"COM7 ", ""},
        {"LPT1", ""},
        {"", ""},
        {"/dev/ttyUSB0", ""},
    };
    const PortNames names;
    for (const Case& c : cases)
        EXPECT_EQ(names.devicePath(c.name), c.path) << c.name;
}

TEST(PortNames, EveryCandidateHasItsOwnDevice) {
    const PortNames names;
    QStringList paths;
    for (int n = PortNames::FirstCandidate; n <= PortNames::LastCandidate; ++n) {
        const QString path = names.devicePath(PortNames::candidateName(n));
        EXPECT_FALSE(path.isEmpty()) << n;
        EXPECT_FALSE(paths.contains(path)) << n;
        paths << path;
    }
}

TEST(PortNames, OverridesReplaceSingleNamesAndIgnoreWhatIsNoCandidate) {
    const PortNames names({
        {"COM7", "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"},
        {"com3", "/dev/pts/4"},
        {"  COM30 ", " /dev/ttyAMA0 "}, // blanks around key and value
        {"COM12", "/dev/pts/5"},
        {"COM12", "/dev/pts/6"}, // the last line for a name wins
        {"COM9", ""},            // an empty path keeps the table's
        {"COM31", "/dev/pts/7"},
        {"COM0", "/dev/pts/8"},
        {"COM07", "/dev/pts/9"},
        {"COM", "/dev/pts/10"},
        {"COMx", "/dev/pts/11"},
        {"LPT1", "/dev/pts/12"},
        {"COM1x", "/dev/pts/13"},
        {"", "/dev/pts/14"},
    });
    struct Case {
        const char* name;
        const char* path;
    };
    const Case cases[] = {
        {"COM7", "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"},
        {"COM3", "/dev/pts/4"},
        {"COM30", "/dev/ttyAMA0"},
        {"COM12", "/dev/pts/6"},
        {"COM9", "/dev/ttyUSB4"},
        {"COM1", "/dev/ttyS0"},
        {"COM31", ""},
        {"COM0", ""},
        {"COM07", ""},
        {"LPT1", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names.devicePath(c.name), c.path) << c.name;
}

TEST(PortNames, WindowsRuleOpensComNamesAsDevicesAndOtherNamesAsTheyStand) {
    struct Case {
        const char* name;
        const char* device;
    };
    const Case cases[] = {
        {"COM1", "\\\\.\\COM1"},
        {"COM30", "\\\\.\\COM30"},
        {"com7", "\\\\.\\COM7"},
        {"cOm12", "\\\\.\\COM12"},
        {"COM31", "\\\\.\\COM31"},
        {"COM256", "\\\\.\\COM256"},
        {"COM07", "\\\\.\\COM7"},
        {"COM0", "COM0"},
        {"COM", "COM"},
        {"COMx", "COMx"},
        {"COM1x", "COM1x"},
        {"LPT1", "LPT1"},
        {"\\\\.\\COM3", "\\\\.\\COM3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PortNames::windowsDevicePath(c.name), c.device) << c.name;
}
