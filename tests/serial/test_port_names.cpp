/*
 * Checks how COM names are turned into device paths: by the built-in table, by overrides laid over
 * it, and by the separate Windows rule, which needs no table. The first tests compare plain text
 * and expect an empty path for a name without a device. The later ones make real terminals,
 * symlinks and files, because there two paths count as one device by what is behind them, and a
 * device may answer to one name only. An override wins over a default name, and among overrides
 * the lower number wins.
 */
#include "serial/PortNames.h"
#include "support/PseudoTerminal.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <unistd.h>

TEST(PortNames, CandidatesAreComOneToThirtyWithoutLeadingZeros) {
    EXPECT_EQ(PortNames::FirstCandidate, 1);
    EXPECT_EQ(PortNames::LastCandidate, 30);
    EXPECT_EQ(PortNames::candidateName(1), "COM1");
    EXPECT_EQ(PortNames::candidateName(30), "COM30");
}

// The rows sit mostly at the ends of the table's runs, where an offset goes wrong first: COM4 is
// still ttyS3, COM5 begins the USB adapters at 0, so COM7 is 7 - 5 = 2, and COM25 returns to the
// UARTs at ttyS4. Letter case does not matter, but a leading zero or a trailing blank makes a name
// unknown.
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

// Goes through all the candidates and collects their paths, so a gap or an overlap between two
// runs of the table is found even where the rows above have no example.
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
    // The order of the lines matters here: for COM12 the first of three lines has to win, while
    // for COM13 the empty first line is passed over and the second one counts.
    const PortNames names({
        {"COM7", "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"},
        {"com3", "/dev/pts/4"},
        {"  COM30 ", " /dev/ttyAMA0 "}, // blanks around key and value
        {"COM12", "/dev/pts/5"},
        {"COM12", "/dev/pts/6"},  // the first line for a name counts,
        {"com12", "/dev/pts/16"}, // in any letter case
        {"COM13", ""},            // an empty path is no line for the name
        {"COM13", "/dev/pts/17"},
        {"COM9", ""}, // an empty path keeps the table's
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
    // COM9 had only an empty override, so it shows the table's own path, 9 - 5 = 4. COM1 had no
    // line at all and must be untouched by the others.
    const Case cases[] = {
        {"COM7", "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"},
        {"COM3", "/dev/pts/4"},
        {"COM30", "/dev/ttyAMA0"},
        {"COM12", "/dev/pts/5"},
        {"COM13", "/dev/pts/17"},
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
    // In plain text the prefix is two backslashes, a dot and a backslash. It goes before COM with
    // a number above zero, with no upper end at 30, and the number is written anew, so COM07
    // becomes COM7 here although the table knows no such name. Anything else comes back unchanged,
    // including a name that already has the prefix.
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

// One device, one name: real pseudo-terminals reached by their own path and
// by symlinks, as /dev/serial/by-id reaches a USB adapter that is also
// /dev/ttyUSB0.
class OneDeviceOneName : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(a.valid() && b.valid() && dir.isValid());
        ASSERT_TRUE(link("by-id-a", a.slavePath()));
        ASSERT_TRUE(link("by-id-a-again", a.slavePath()));
        ASSERT_TRUE(link("by-id-b", b.slavePath()));
        // The files have to exist, since the case that uses them is about two real files that are
        // not devices. Each is closed again when its QFile goes out of scope.
        for (const char* name : {"file-1", "file-2"}) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }
    // Returns false when the name is already taken, so a test cannot silently go on with an older
    // link.
    bool link(const char* name, const std::string& target) {
        return ::symlink(target.c_str(), path(name).c_str()) == 0;
    }
    std::string path(const char* name) const {
        return QDir(dir.path()).filePath(QString::fromLatin1(name)).toStdString();
    }

    PseudoTerminal a;
    PseudoTerminal b;
    QTemporaryDir dir;
};

TEST_F(OneDeviceOneName, EachDeviceKeepsOneNameWhateverPathNamesIt) {
    const std::string A = a.slavePath();
    const std::string B = b.slavePath();
    const std::string linkA = path("by-id-a");
    const std::string linkA2 = path("by-id-a-again");
    const std::string linkB = path("by-id-b");
    struct Case {
        const char* what;
        std::map<int, std::string> defaults; // the table without overrides
        PortNames::Overrides overrides;
        std::map<int, std::string> expected; // every name not given stands for none
    };
    // Each row gives the default paths by COM number, the override lines in their order, and the
    // names that must be left with a path. In the first row COM5 and COM7 lead to the same device,
    // so COM5 loses it, COM6 keeps its own, and COM7 shows the override's path as written, not the
    // device behind it.
    const Case cases[] = {
        {"an override takes its device from the default name",
         {{5, A}, {6, B}},
         {{"COM7", linkA}},
         {{6, B}, {7, linkA}}},
        {"also when the default name is the symlink and the override the device",
         {{5, linkA}},
         {{"COM7", A}},
         {{7, A}}},
        {"an override of a higher number than the default name takes it too",
         {{20, A}},
         {{"COM3", linkA}},
         {{3, linkA}}},
        {"two overrides of one device: the lower number keeps it, whatever the line order",
         {},
         {{"COM9", linkA}, {"COM3", linkA2}, {"COM4", A}},
         {{3, linkA2}}},
        {"an override naming its own default device keeps it",
         {{5, A}},
         {{"COM5", linkA}},
         {{5, linkA}}},
        {"different devices stay apart",
         {{5, A}, {6, B}},
         {{"COM7", linkB}, {"COM8", linkA}},
         {{7, linkB}, {8, linkA}}},
        {"two plain files are two files, though neither has a device number",
         {},
         {{"COM1", path("file-1")}, {"COM2", path("file-2")}},
         {{1, path("file-1")}, {2, path("file-2")}}},
        {"paths with nothing behind them compare by their cleaned text",
         {{5, "/nonexistent/ovalis/ttyUSB0"}, {6, "/nonexistent/ovalis/ttyUSB1"}},
         {{"COM7", "/nonexistent/ovalis/../ovalis//ttyUSB0"}},
         {{6, "/nonexistent/ovalis/ttyUSB1"}, {7, "/nonexistent/ovalis/../ovalis//ttyUSB0"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The function takes the place of the built-in table, so the result does not depend on the
        // devices of the machine. An empty string means that the number has no default.
        const PortNames names(c.overrides, [&](int n) {
            const auto found = c.defaults.find(n);
            return found == c.defaults.end() ? QString() : QString::fromStdString(found->second);
        });
        // All candidates are asked, not just the expected ones, so a name that wrongly keeps a
        // device fails too.
        for (int n = PortNames::FirstCandidate; n <= PortNames::LastCandidate; ++n) {
            const auto expected = c.expected.find(n);
            EXPECT_EQ(names.devicePath(PortNames::candidateName(n)).toStdString(),
                      expected == c.expected.end() ? std::string() : expected->second)
                << "COM" << n;
        }
    }
}

TEST_F(OneDeviceOneName, TheDeviceIsAskedForAtEachLookUp) {
    // The adapter is plugged in after start-up: its by-id name appears then.
    const std::string late = path("by-id-late");
    // At this point the override's path leads nowhere, so it cannot yet be recognised as COM5's
    // device.
    const PortNames names({{"COM7", late}}, [&](int n) {
        return n == 5 ? QString::fromStdString(b.slavePath()) : QString();
    });
    EXPECT_EQ(names.devicePath(QStringLiteral("COM5")).toStdString(), b.slavePath());
    ASSERT_TRUE(link("by-id-late", b.slavePath()));
    // The same object now answers differently, although nothing was told to it: which paths share
    // a device must be worked out at each call and not kept from construction.
    EXPECT_EQ(names.devicePath(QStringLiteral("COM5")), QString()) << "taken once it is there";
    EXPECT_EQ(names.devicePath(QStringLiteral("COM7")).toStdString(), late);
    ::unlink(late.c_str());
    // The override is still set but has nothing behind it again, so COM5 gets its device back.
    EXPECT_EQ(names.devicePath(QStringLiteral("COM5")).toStdString(), b.slavePath())
        << "given back when it is gone";
}
