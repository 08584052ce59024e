// The decimal separator comes from the user's regional settings, read once
// at start-up. ctest runs this suite under German and under C settings and
// says which separator to expect.
#include "window/Form1.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

TEST(RegionalSettings, SecondsUseTheSystemsDecimalSeparator) {
    const char* expected = std::getenv("OVALIS_EXPECTED_SEPARATOR");
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(FormEnvironment::fromSystem().decimalSeparator, expected);
}

// The toolkit sets the C library's locale from the environment at start-up;
// nothing on the display path may depend on it.
TEST(RegionalSettings, SecondsTextIgnoresTheCLibraryLocale) {
    EXPECT_EQ(timing::secondsText(83456, "."), "83.456");
    EXPECT_EQ(timing::secondsText(-500, ","), "-0,5");
}

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
