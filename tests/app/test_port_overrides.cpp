// The "[Ports]" section of the session file as the port names read it: of
// equal keys the first counts, as everywhere else in the file.
#include "FormSession.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

namespace {

TEST(PortOverrides, TheFirstOfEqualKeysCountsInAnyLetterCaseAndAnySection) {
    TempFolder folder;
    const std::string file = folder.file("ovalis.ini");
    writeBytes(file, "[Ports]\r\n"
                     "COM7=/dev/serial/by-id/first\r\n"
                     "com7=/dev/serial/by-id/second\r\n"
                     " COM8 = /dev/pts/80\r\n"
                     "COM8=/dev/pts/81\r\n"
                     "\r\n"
                     "[TApplication.Form1]\r\n"
                     "ledt1DriverName_Text=Anna\r\n"
                     "\r\n"
                     "[ports]\r\n"
                     "Com7=/dev/serial/by-id/third\r\n"
                     "COM9=/dev/pts/90\r\n"
                     "COM8=/dev/pts/82\r\n");
    const PortNames names(readPortOverrides(file));
    struct Case {
        const char* name;
        const char* path;
    };
    const Case cases[] = {
        {"COM7", "/dev/serial/by-id/first"},
        {"COM8", "/dev/pts/80"},
        {"COM9", "/dev/pts/90"}, // a name first given in the second section
        {"COM5", "/dev/ttyUSB0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names.devicePath(QString::fromLatin1(c.name)).toStdString(), c.path) << c.name;
}

} // namespace
