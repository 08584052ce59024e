// The watch over a link to the control unit, on a real pseudo-terminal: the
// writes the unit must not miss, and the link taken up again.
#include "serial/LinkWatch.h"
#include "support/PseudoTerminal.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>

namespace {

const BlockSerial::LineSettings TrackLine{};

class LinkWatchOnALine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.valid());
        port.Connect("COM7");
        port.Config(TrackLine);
        ASSERT_EQ(port.LastError(), 0);
        link.opened(port, "COM7", TrackLine);
    }

    PseudoTerminal pty;
    BlockSerial port{PortNames({{"COM7", pty.slavePath()}})};
    LinkWatch link;
};

// Around the reset: a write the unit may not have heard ends the link as
// lost, whatever the reason, so that the table and the unit's clock stay
// together.
TEST_F(LinkWatchOnALine, AWriteThatFailedIsNeverTakenAsDelivered) {
    struct Case {
        const char* what;
        std::function<void(BlockSerial&, PseudoTerminal&)> write;
        int error; // of the write
        bool delivered;
    };
    const Case cases[] = {
        {"the bytes went out", [](BlockSerial& p, PseudoTerminal&) { p.SendString("\"="); }, 0,
         true},
        {"the line took no bytes in time, the device still there",
         [](BlockSerial& p, PseudoTerminal&) {
             p.setDeadlockTimeout(100);
             // The far end reads nothing, so the driver's queue fills up.
             p.SendString(QByteArray(4 << 20, 'x'));
         },
         ETIMEDOUT, false},
        {"the device had gone when the bytes were written",
         [](BlockSerial& p, PseudoTerminal& line) {
             line.closeMaster();
             p.SendString("1$");
         },
         EIO, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PseudoTerminal line;
        ASSERT_TRUE(line.valid());
        BlockSerial writer(PortNames({{"COM7", line.slavePath()}}));
        LinkWatch watch;
        writer.Connect("COM7");
        writer.Config(TrackLine);
        ASSERT_EQ(writer.LastError(), 0);
        watch.opened(writer, "COM7", TrackLine);
        ASSERT_TRUE(watch.stillThere(writer));

        c.write(writer, line);
        EXPECT_EQ(writer.LastError(), c.error);
        EXPECT_EQ(watch.delivered(writer), c.delivered);
        EXPECT_EQ(watch.lost(), !c.delivered);
        EXPECT_EQ(writer.isOpen(), c.delivered) << "a lost link's port is closed";
    }
}

TEST_F(LinkWatchOnALine, AWriteLostForLackOfTheDeviceIsTakenUpAgainOnceItIsFree) {
    // One try looks through every process, however slow the build.
    port.setRetakeBudget(std::chrono::seconds(5));
    port.setDeadlockTimeout(100);
    port.SendString(QByteArray(4 << 20, 'x'));
    ASSERT_FALSE(link.delivered(port));
    pty.drain();
    EXPECT_EQ(link.tick(port), LinkWatch::Step::Back) << "the same device, free again";
    EXPECT_FALSE(link.lost());
    EXPECT_TRUE(link.stillThere(port));
    port.SendString("\"?");
    EXPECT_TRUE(link.delivered(port));
    EXPECT_EQ(pty.read(2), "\"?");
}

TEST_F(LinkWatchOnALine, ADeviceGoneBeforeTheWriteIsNotWrittenTo) {
    pty.closeMaster();
    EXPECT_FALSE(link.stillThere(port));
    EXPECT_TRUE(link.lost());
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(link.tick(port), LinkWatch::Step::StillLost) << "the device is still away";
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
