#include "serial/BlockSerial.h"
#include "support/EventLoop.h"
#include "support/FakeDeviceTree.h"
#include "support/FinishesWithin.h"
#include "support/OtherProcess.h"
#include "support/PrivateMounts.h"
#include "support/PseudoTerminal.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Every byte value, led by those a cooked line would eat or change: NUL, CR,
// LF, XON, XOFF, the interrupt and erase keys and 0xFF.
QByteArray everyByteValue() {
    QByteArray bytes("\x00\x0D\x0A\x11\x13\x03\x7F\xFF", 8);
    for (int b = 0; b < 256; ++b)
        bytes.append(char(b));
    return bytes;
}

PortNames namesFor(const std::string& com7Path) {
    return PortNames({{"COM7", com7Path}});
}

class SerialLine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.valid());
        // A device back under its name is taken up at the first try however
        // busy the machine (a sanitizer build, hundreds of processes): how
        // the look for holders is spread over the tries has tests of its own.
        port.setRetakeBudget(std::chrono::seconds(10));
    }

    void connectAndConfigure() {
        port.Connect("COM7");
        ASSERT_EQ(port.LastError(), 0);
        port.Config(19200, 8, 'N', 2, false, false);
        ASSERT_EQ(port.LastError(), 0);
    }

    PseudoTerminal pty;
    BlockSerial port{namesFor(pty.slavePath())};
};

} // namespace

TEST(BlockSerialClosed, NewObjectIsClosedAndEveryOperationIsHarmless) {
    BlockSerial port;
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.LastError(), 0);
    EXPECT_EQ(port.WaitingData(), 0);
    EXPECT_TRUE(port.RecvPacket(10).isEmpty());
    port.SendString("\"?");
    EXPECT_NE(port.LastError(), 0);
    port.Config(19200, 8, 'N', 2, false, false);
    EXPECT_NE(port.LastError(), 0);
    port.Purge();
    port.CloseSocket();
    EXPECT_EQ(port.LastError(), 0);
    port.CloseSocket();
    EXPECT_EQ(port.LastError(), 0);
    EXPECT_FALSE(port.isOpen());
}

TEST(BlockSerialConnect, RefusesWhatIsNoTerminalAndLeavesItAlone) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString regularFile = dir.filePath("control-unit.log");
    const QByteArray fileContent("lap times, not a port\n");
    {
        QFile file(regularFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(fileContent);
    }
    const QString missingFile = dir.filePath("ttyUSB0");

    struct Case {
        const char* what;
        const char* name;
        QString path;
        int error;
    };
    const Case cases[] = {
        {"a name outside the table", "COM31", {}, ENOENT},
        {"a name that is no port name", "LPT1", {}, ENOENT},
        {"a missing device", "COM7", "/dev/ovalis-no-such-tty", ENOENT},
        {"a missing file in a writable folder", "COM7", missingFile, ENOENT},
        {"a regular file", "COM7", regularFile, ENOTTY},
        {"a folder", "COM7", dir.path(), ENOTTY},
        {"a character device that is no terminal", "COM7", "/dev/null", ENOTTY},
    };
    for (const Case& c : cases) {
        BlockSerial port(namesFor(c.path.toStdString()));
        port.Connect(c.name);
        EXPECT_EQ(port.LastError(), c.error) << c.what;
        EXPECT_FALSE(port.isOpen()) << c.what;
        // The connect checks once, after configuring: that must fail too.
        port.Config(19200, 8, 'N', 2, false, false);
        EXPECT_NE(port.LastError(), 0) << c.what;
    }

    EXPECT_FALSE(QFile::exists(missingFile));
    QFile file(regularFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), fileContent);
}

TEST_F(SerialLine, ConnectsClosesAndConnectsAgain) {
    port.Connect("COM7");
    EXPECT_EQ(port.LastError(), 0);
    EXPECT_TRUE(port.isOpen());

    port.CloseSocket();
    EXPECT_EQ(port.LastError(), 0);
    EXPECT_FALSE(port.isOpen());

    port.Connect("com7");
    EXPECT_EQ(port.LastError(), 0);
    port.Connect("COM7"); // an open port is closed first, not locked against itself
    EXPECT_EQ(port.LastError(), 0);
    port.SendString("again");
    EXPECT_EQ(pty.read(5), "again");
}

TEST_F(SerialLine, RefusedWhileAnotherProcessHoldsTheDevice) {
    struct Case {
        const char* what;
        std::function<std::unique_ptr<other_process::Holder>(const std::string&)> take;
    };
    const Case cases[] = {
        {"locked",
         [](const std::string& path) { return std::make_unique<other_process::LockHolder>(path); }},
        {"open without any lock",
         [](const std::string& path) { return std::make_unique<other_process::OpenHolder>(path); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto holder = c.take(pty.slavePath());
        ASSERT_TRUE(holder->took());
        port.Connect("COM7");
        EXPECT_EQ(port.LastError(), EBUSY);
        EXPECT_FALSE(port.isOpen());

        holder->release();
        port.Connect("COM7");
        EXPECT_EQ(port.LastError(), 0);
        port.CloseSocket();
    }
}

// A lost link is tried again every tick: refused while another program
// holds the device, taken up at the first try after it let go.
TEST_F(SerialLine, ALinkTakenUpAgainWaitsForTheProgramThatHoldsTheDevice) {
    auto holder = std::make_unique<other_process::OpenHolder>(pty.slavePath());
    ASSERT_TRUE(holder->opened());
    for (int tick = 0; tick < 5; ++tick) {
        port.Connect("COM7", BlockSerial::OnOpen::KeepInput);
        EXPECT_EQ(port.LastError(), EBUSY) << "try " << tick;
        EXPECT_FALSE(port.isOpen());
    }
    holder.reset();
    port.Connect("COM7", BlockSerial::OnOpen::KeepInput);
    EXPECT_EQ(port.LastError(), 0);
    EXPECT_TRUE(port.isOpen());
}

TEST_F(SerialLine, RefusedWhileAnotherPortObjectHoldsTheDevice) {
    port.Connect("COM7");
    ASSERT_EQ(port.LastError(), 0);

    BlockSerial second(namesFor(pty.slavePath()));
    second.Connect("COM7");
    EXPECT_EQ(second.LastError(), EBUSY);
    EXPECT_FALSE(second.isOpen());

    // The refused attempt must not have disturbed the holder.
    port.SendString("still mine");
    EXPECT_EQ(pty.read(10), "still mine");

    port.CloseSocket();
    second.Connect("COM7");
    EXPECT_EQ(second.LastError(), 0);
}

TEST_F(SerialLine, HeldAgainstOtherProcessesUntilClosed) {
    port.Connect("COM7");
    ASSERT_EQ(port.LastError(), 0);
    EXPECT_FALSE(other_process::canLock(pty.slavePath()));

    port.CloseSocket();
    EXPECT_TRUE(other_process::canLock(pty.slavePath()));
}

TEST_F(SerialLine, ConfigGivesTheLineTheControlUnitsSettings) {
    // Start from a cooked line, as a terminal program may have left it.
    termios cooked = pty.lineSettings();
    cooked.c_iflag |= ISTRIP | ICRNL | INLCR | IGNCR | IXON | IXOFF | IGNBRK | PARMRK | INPCK;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_lflag |= ICANON | ECHO | ISIG;
    cooked.c_cflag |= CRTSCTS;
    cfsetspeed(&cooked, B9600);
    ASSERT_EQ(tcsetattr(pty.master(), TCSANOW, &cooked), 0);

    ASSERT_NO_FATAL_FAILURE(connectAndConfigure());

    const termios line = pty.lineSettings();
    EXPECT_EQ(cfgetispeed(&line), speed_t(B19200));
    EXPECT_EQ(cfgetospeed(&line), speed_t(B19200));
    EXPECT_EQ(line.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_FALSE(line.c_cflag & PARENB);
    EXPECT_TRUE(line.c_cflag & CSTOPB);
    EXPECT_FALSE(line.c_cflag & CRTSCTS);
    EXPECT_TRUE(line.c_cflag & CREAD);
    EXPECT_TRUE(line.c_cflag & CLOCAL);
    EXPECT_EQ(line.c_iflag & (ISTRIP | ICRNL | INLCR | IGNCR | IXON | IXOFF), 0u);
    // A byte with a framing or parity error, or a break, is passed on as it
    // came: neither dropped (IGNPAR, IGNBRK) nor marked (PARMRK) nor a signal.
    EXPECT_EQ(line.c_iflag & (IGNPAR | IGNBRK | BRKINT | INPCK | PARMRK), 0u);
    EXPECT_FALSE(line.c_oflag & OPOST);
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);

    // And what the settings are for: every byte passes unchanged both ways.
    const QByteArray bytes = everyByteValue();
    ASSERT_TRUE(pty.write(bytes));
    ASSERT_TRUE(waitUntil([&] { return port.WaitingData() == bytes.size(); }));
    EXPECT_EQ(port.RecvPacket(100), bytes);
    EXPECT_TRUE(pty.drain().isEmpty()) << "nothing echoed";
}

TEST_F(SerialLine, ConfigSwitchesFlowControlAsAsked) {
    struct Case {
        bool softflow;
        bool hardflow;
    };
    const Case cases[] = {{false, false}, {true, false}, {false, true}, {false, false}};
    port.Connect("COM7");
    ASSERT_EQ(port.LastError(), 0);
    for (const Case& c : cases) {
        port.Config(19200, 8, 'N', 2, c.softflow, c.hardflow);
        EXPECT_EQ(port.LastError(), 0) << c.softflow << c.hardflow;
        const termios line = pty.lineSettings();
        EXPECT_EQ(bool(line.c_iflag & IXON), c.softflow);
        EXPECT_EQ(bool(line.c_iflag & IXOFF), c.softflow);
        EXPECT_EQ(bool(line.c_cflag & CRTSCTS), c.hardflow);
    }
}

TEST_F(SerialLine, ConfigReportsSettingsThePortDidNotTake) {
    struct Case {
        const char* what;
        int baud;
        int bits;
        char parity;
        int stop;
    };
    const Case cases[] = {
        {"no speed", 0, 8, 'N', 2},
        {"nine data bits", 19200, 9, 'N', 2},
        {"an unknown parity", 19200, 8, 'X', 2},
        {"three stop bits", 19200, 8, 'N', 3},
        {"parity, which a pseudo-terminal does not have", 19200, 8, 'E', 1},
    };
    port.Connect("COM7");
    ASSERT_EQ(port.LastError(), 0);
    for (const Case& c : cases) {
        port.Config(c.baud, c.bits, c.parity, c.stop, false, false);
        EXPECT_NE(port.LastError(), 0) << c.what;
        EXPECT_TRUE(port.isOpen()) << c.what;
    }
    port.Config(19200, 8, 'N', 2, false, false);
    EXPECT_EQ(port.LastError(), 0);
}

TEST_F(SerialLine, SendStringPutsExactlyTheBytesOnTheLine) {
    ASSERT_NO_FATAL_FAILURE(connectAndConfigure());
    const QByteArray bytes = everyByteValue();
    port.SendString(bytes);
    EXPECT_EQ(port.LastError(), 0);
    EXPECT_EQ(pty.read(int(bytes.size())), bytes);

    port.SendString("\"?");
    EXPECT_EQ(pty.read(2), "\"?");
    port.SendString({});
    EXPECT_EQ(port.LastError(), 0);
    EXPECT_TRUE(pty.drain().isEmpty()) << "nothing added, no line end";
}

TEST_F(SerialLine, SendStringGivesUpWhenTheLineDoesNotTakeTheBytes) {
    ASSERT_NO_FATAL_FAILURE(connectAndConfigure());
    port.setDeadlockTimeout(100);
    // The far end reads nothing, so the driver's queue fills up.
    port.SendString(QByteArray(4 << 20, 'x'));
    EXPECT_EQ(port.LastError(), ETIMEDOUT);
    EXPECT_TRUE(port.isOpen());

    pty.drain();
    port.SendString("\"?");
    EXPECT_EQ(port.LastError(), 0);
    EXPECT_EQ(pty.read(2), "\"?") << "what was not taken is dropped, not sent later";
}

// The cable pulled while a write waits for the driver: the write gives up
// at once, whether the line hangs up (a hung-up terminal reads as the end of
// its data, which Qt does not report as an error) or only the device's name
// goes away first, instead of waiting out the whole timeout.
TEST(BlockSerialWrite, EndsWhenTheDeviceVanishesWhileItWaits) {
    struct Case {
        const char* what;
        bool hangUp;
    };
    for (const Case c : {Case{"the line hangs up", true}, Case{"the name goes away", false}}) {
        SCOPED_TRACE(c.what);
        PseudoTerminal pty;
        ASSERT_TRUE(pty.valid());
        QTemporaryDir dir;
        const std::string name = dir.filePath("track").toStdString();
        ASSERT_EQ(::symlink(pty.slavePath().c_str(), name.c_str()), 0);
        BlockSerial port(namesFor(name));
        port.Connect("COM7");
        ASSERT_EQ(port.LastError(), 0);
        port.setDeadlockTimeout(10'000);
        std::thread unplug([&] {
            std::this_thread::sleep_for(200ms);
            if (c.hangUp)
                pty.closeMaster();
            else
                ::unlink(name.c_str());
        });
        // The far end reads nothing, so the write is still waiting then.
        port.SendString(QByteArray(4 << 20, 'x'));
        unplug.join();
        EXPECT_EQ(port.LastError(), EIO) << "lost, not timed out";
        port.SendString("\"?");
        EXPECT_NE(port.LastError(), 0) << "the port counts as closed";
    }
}

// The poll cycle reads on timer ticks, so between two reads the event loop
// runs and Qt fills its own buffer; the scan and the unit tests read with no
// loop running, and the bytes stay in the driver.
class Reading : public SerialLine, public ::testing::WithParamInterface<bool> {
protected:
    void betweenCalls() {
        if (GetParam())
            runEventLoop(30ms);
    }
    // "?1234567:9" waiting, its first four bytes in Qt's buffer when the
    // loop runs, the rest in the driver's.
    void tenBytesInTwoPlaces() {
        ASSERT_NO_FATAL_FAILURE(connectAndConfigure());
        ASSERT_TRUE(pty.write("?123"));
        ASSERT_TRUE(waitUntil([&] { return port.WaitingData() == 4; }));
        betweenCalls();
        ASSERT_TRUE(pty.write("4567:9"));
        ASSERT_TRUE(waitUntil([&] { return port.WaitingData() == 10; })) << port.WaitingData();
    }
};

INSTANTIATE_TEST_SUITE_P(EventLoop, Reading, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Running" : "Idle"; });

TEST_P(Reading, AllWaitingBytesComeAtOnce) {
    ASSERT_NO_FATAL_FAILURE(tenBytesInTwoPlaces());

    EXPECT_EQ(port.RecvPacket(100), "?1234567:9");
    EXPECT_EQ(port.LastError(), 0);
    EXPECT_EQ(port.WaitingData(), 0);
    betweenCalls();
    EXPECT_EQ(port.WaitingData(), 0);
}

// A read of at most so many bytes leaves the rest, wherever it waited (in
// Qt's buffer or the driver's), first in line for the next read.
TEST_P(Reading, ALimitedReadLeavesTheRestForTheNextRead) {
    ASSERT_NO_FATAL_FAILURE(tenBytesInTwoPlaces());

    EXPECT_EQ(port.RecvPacket(100, 3), "?12");
    EXPECT_EQ(port.WaitingData(), 7) << "the rest still waits";
    betweenCalls();
    ASSERT_TRUE(pty.write("!"));
    ASSERT_TRUE(waitUntil([&] { return port.WaitingData() == 8; })) << port.WaitingData();
    EXPECT_EQ(port.RecvPacket(100, 100), "34567:9!") << "in order, and no more than there is";
    EXPECT_EQ(port.WaitingData(), 0);
}

TEST_P(Reading, RecvPacketWaitsForBytesOnlyWhenNoneAreWaiting) {
    ASSERT_NO_FATAL_FAILURE(connectAndConfigure());
    betweenCalls();
    EXPECT_TRUE(port.RecvPacket(20).isEmpty());
    EXPECT_TRUE(port.isOpen());

    std::thread controlUnit([this] {
        std::this_thread::sleep_for(50ms);
        pty.write("late");
    });
    const QByteArray got = port.RecvPacket(5000);
    controlUnit.join();
    EXPECT_EQ(got, "late");
}

TEST_P(Reading, PurgeDiscardsWaitingInput) {
    ASSERT_NO_FATAL_FAILURE(connectAndConfigure());
    ASSERT_TRUE(pty.write("stale"));
    ASSERT_TRUE(waitUntil([&] { return port.WaitingData() == 5; }));
    betweenCalls();
    ASSERT_TRUE(pty.write("old"));
    ASSERT_TRUE(waitUntil([&] { return port.WaitingData() == 8; }));

    port.Purge();
    EXPECT_EQ(port.LastError(), 0);
    EXPECT_EQ(port.WaitingData(), 0);
    EXPECT_TRUE(port.RecvPacket(20).isEmpty());

    ASSERT_TRUE(pty.write("fresh"));
    ASSERT_TRUE(waitUntil([&] { return port.WaitingData() == 5; }));
    EXPECT_EQ(port.RecvPacket(100), "fresh");
}

// Ticks as the poll cycle runs them, against a control unit that never
// stops talking: Qt's reads between ticks and ours within them must neither
// lose nor reorder a byte, nor take the busy line for a lost one.
TEST_F(SerialLine, TicksReadEveryByteInOrderWhileTheLineIsBusy) {
    ASSERT_NO_FATAL_FAILURE(connectAndConfigure());
    QByteArray sent;
    for (int i = 0; i < 3000; ++i)
        sent += QByteArray::number(i) + ';';
    std::thread controlUnit([&] {
        for (qsizetype at = 0; at < sent.size(); at += 7) {
            pty.write(sent.mid(at, 7));
            std::this_thread::sleep_for(50us);
        }
    });
    QByteArray received;
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        port.SendString("\"?");
        if (port.WaitingData() > 0)
            received += port.RecvPacket(100);
        if (received.size() >= sent.size() || !port.isOpen())
            loop.quit();
    });
    QTimer::singleShot(5s, &loop, &QEventLoop::quit);
    tick.start(2);
    loop.exec();
    controlUnit.join();
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(received, sent);
}

TEST_P(Reading, DeviceThatVanishesIsClosedAndHarmless) {
    ASSERT_NO_FATAL_FAILURE(connectAndConfigure());
    auto* qtPort = port.findChild<QSerialPort*>();
    ASSERT_NE(qtPort, nullptr);
    int readErrors = 0;
    QObject::connect(qtPort, &QSerialPort::errorOccurred, [&](QSerialPort::SerialPortError e) {
        if (e == QSerialPort::ReadError || e == QSerialPort::ResourceError)
            ++readErrors;
    });
    ASSERT_TRUE(pty.write("half a tel"));
    ASSERT_TRUE(waitUntil([&] { return port.WaitingData() == 10; }));

    pty.closeMaster();
    if (GetParam()) {
        EXPECT_TRUE(runEventLoopUntil([&] { return !port.isOpen(); }, 2s));
        EXPECT_LT(readErrors, 20) << "the event loop keeps spinning on the lost device";
    }
    EXPECT_EQ(port.WaitingData(), 0);
    EXPECT_FALSE(port.isOpen());
    EXPECT_TRUE(port.RecvPacket(100).isEmpty());
    port.SendString("\"?");
    EXPECT_NE(port.LastError(), 0);
    port.Purge();
    port.CloseSocket();
    EXPECT_EQ(port.LastError(), 0);
    const int errorsWhenClosed = readErrors;
    betweenCalls();
    EXPECT_EQ(readErrors, errorsWhenClosed);

    // The adapter is back: a new connect works.
    PseudoTerminal replugged;
    ASSERT_TRUE(replugged.valid());
    BlockSerial again(namesFor(replugged.slavePath()));
    again.Connect("COM7");
    ASSERT_EQ(again.LastError(), 0);
    again.SendString("\"?");
    EXPECT_EQ(replugged.read(2), "\"?");
}

// A reply the unit sent just before its cable came out stays readable: the
// timer records it at the tick that notices the loss.
TEST_F(SerialLine, BytesTakenInBeforeTheDeviceVanishedStayReadable) {
    ASSERT_NO_FATAL_FAILURE(connectAndConfigure());
    ASSERT_TRUE(pty.write("?1234"));
    ASSERT_TRUE(waitUntil([&] { return port.WaitingData() == 5; }));
    auto* qtPort = port.findChild<QSerialPort*>();
    ASSERT_NE(qtPort, nullptr);
    // Qt takes them in.
    ASSERT_TRUE(runEventLoopUntil([&] { return qtPort->bytesAvailable() == 5; }, 2s));
    pty.closeMaster();
    EXPECT_TRUE(runEventLoopUntil([&] { return !port.isOpen(); }, 2s));
    EXPECT_EQ(port.WaitingData(), 5);
    EXPECT_EQ(port.RecvPacket(100), "?1234");
    EXPECT_EQ(port.LastError(), 0);
    EXPECT_EQ(port.WaitingData(), 0);
    EXPECT_TRUE(port.RecvPacket(10).isEmpty());
    EXPECT_NE(port.LastError(), 0);
}

TEST_F(SerialLine, PurgeAndCloseDiscardWhatAVanishedDeviceLeft) {
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "CloseSocket" : "Purge");
        PseudoTerminal device;
        BlockSerial gone(namesFor(device.slavePath()));
        gone.Connect("COM7");
        ASSERT_EQ(gone.LastError(), 0);
        ASSERT_TRUE(device.write("?1234"));
        ASSERT_TRUE(waitUntil([&] { return gone.WaitingData() == 5; }));
        auto* qtPort = gone.findChild<QSerialPort*>();
        ASSERT_NE(qtPort, nullptr);
        ASSERT_TRUE(runEventLoopUntil([&] { return qtPort->bytesAvailable() == 5; }, 2s));
        device.closeMaster();
        ASSERT_TRUE(runEventLoopUntil([&] { return !gone.isOpen(); }, 2s));
        ASSERT_EQ(gone.WaitingData(), 5);
        close ? gone.CloseSocket() : gone.Purge();
        EXPECT_EQ(gone.WaitingData(), 0);
    }
}

// An open takes the unit's waiting replies along only when told to keep them.
TEST_F(SerialLine, AnOpenPurgesTheInputUnlessToldToKeepIt) {
    termios raw = pty.lineSettings();
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(pty.master(), TCSANOW, &raw), 0);
    for (const auto onOpen : {BlockSerial::OnOpen::KeepInput, BlockSerial::OnOpen::Purge}) {
        const bool keep = onOpen == BlockSerial::OnOpen::KeepInput;
        SCOPED_TRACE(keep ? "keep" : "purge");
        // A look at the slave's queue shows when the reply has arrived there,
        // so the open meets it for certain.
        const int look = ::open(pty.slavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(look, 0);
        ASSERT_TRUE(pty.write("kept"));
        ASSERT_TRUE(waitUntil([&] {
            int waiting = 0;
            return ::ioctl(look, FIONREAD, &waiting) == 0 && waiting == 4;
        }));
        port.Connect("COM7", onOpen);
        ::close(look);
        ASSERT_EQ(port.LastError(), 0);
        EXPECT_EQ(port.WaitingData(), keep ? 4 : 0);
        port.Purge();
        port.CloseSocket();
    }
}

// Whether the open port still reaches the device its name stands for.
struct DeviceChange {
    const char* what;
    void (*change)(PseudoTerminal& device, const std::string& link, PseudoTerminal& other);
    bool stillThere;
};

class DeviceStillThere : public ::testing::TestWithParam<DeviceChange> {};

TEST_P(DeviceStillThere, AsItsNameAndTheLineSay) {
    QTemporaryDir dir;
    const std::string link = dir.filePath("by-id-track").toStdString();
    PseudoTerminal device;
    PseudoTerminal other;
    ASSERT_EQ(::symlink(device.slavePath().c_str(), link.c_str()), 0);
    BlockSerial port(namesFor(link));
    port.Connect("COM7");
    ASSERT_EQ(port.LastError(), 0);
    ASSERT_TRUE(port.deviceStillThere());

    GetParam().change(device, link, other);
    EXPECT_EQ(port.deviceStillThere(), GetParam().stillThere);
    EXPECT_EQ(port.isOpen(), GetParam().stillThere) << "a port without its device is closed";
    EXPECT_EQ(port.LastError() == 0, GetParam().stillThere);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, DeviceStillThere,
    ::testing::Values(
        DeviceChange{"nothing happened",
                     [](PseudoTerminal&, const std::string&, PseudoTerminal&) {}, true},
        DeviceChange{"the line hung up",
                     [](PseudoTerminal& device, const std::string&, PseudoTerminal&) {
                         device.closeMaster();
                     },
                     false},
        DeviceChange{"the name went away",
                     [](PseudoTerminal&, const std::string& link, PseudoTerminal&) {
                         ::unlink(link.c_str());
                     },
                     false},
        DeviceChange{"the name leads to another device",
                     [](PseudoTerminal&, const std::string& link, PseudoTerminal& other) {
                         ::unlink(link.c_str());
                         ASSERT_EQ(::symlink(other.slavePath().c_str(), link.c_str()), 0);
                     },
                     false}),
    [](const auto& info) { return "change" + std::to_string(info.index); });

// What tells the open device from another one that takes its name later.
struct IdentityCase {
    const char* what;
    bool (*describe)(FakeDeviceTree& tree, const std::string& slavePath);
    QString identity; // %1: the pseudo-terminal's device number
};

class OpenDeviceIdentity : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(OpenDeviceIdentity, IsReadFromTheSystemsDeviceTree) {
    QTemporaryDir dir;
    FakeDeviceTree tree(dir.path());
    PseudoTerminal device;
    ASSERT_TRUE(device.valid());
    ASSERT_TRUE(GetParam().describe(tree, device.slavePath()));
    BlockSerial port(namesFor(device.slavePath()));
    port.setSystemRoot(tree.root());
    EXPECT_EQ(port.deviceIdentity(), "") << "closed: no device";
    port.Connect("COM7");
    ASSERT_EQ(port.LastError(), 0);
    struct stat info {};
    ASSERT_EQ(::stat(device.slavePath().c_str(), &info), 0);
    const QString number =
        QStringLiteral("%1:%2").arg(major(info.st_rdev)).arg(minor(info.st_rdev));
    EXPECT_EQ(port.deviceIdentity().toStdString(), GetParam().identity.arg(number).toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Devices, OpenDeviceIdentity,
    ::testing::Values(
        IdentityCase{"a pseudo-terminal, as the simulator gives: every one is the same",
                     [](FakeDeviceTree&, const std::string&) { return true; }, "Pseudoterminal"},
        IdentityCase{"a USB adapter with a serial number",
                     [](FakeDeviceTree& tree, const std::string& path) {
                         return tree.usbAdapter(path, "0403", "6001", "A10K3XYZ", "ftdi_sio") &&
                                tree.byId(path, "usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0");
                     },
                     "USB 0403:6001 Seriennummer A10K3XYZ"},
        IdentityCase{"a USB adapter without one: its udev name, never the hub's number",
                     [](FakeDeviceTree& tree, const std::string& path) {
                         return tree.usbAdapter(path, "1a86", "7523", nullptr, "ch341") &&
                                tree.byId(path, "usb-1a86_USB_Serial-if00-port0");
                     },
                     "/dev/serial/by-id/usb-1a86_USB_Serial-if00-port0"},
        IdentityCase{"a USB adapter with neither: its driver and number",
                     [](FakeDeviceTree& tree, const std::string& path) {
                         return tree.usbAdapter(path, "1a86", "7523", nullptr, "ch341");
                     },
                     "Treiber ch341, Gerät %1"},
        IdentityCase{"a serial port: its driver and number",
                     [](FakeDeviceTree& tree, const std::string& path) {
                         return tree.serialPort(path, "serial8250");
                     },
                     "Treiber serial8250, Gerät %1"},
        IdentityCase{"a serial number with control characters is shown harmless",
                     [](FakeDeviceTree& tree, const std::string& path) {
                         return tree.usbAdapter(path, "0403", "6001",
                                                "\x1b[2J\x07"
                                                "A1",
                                                "ftdi_sio");
                     },
                     "USB 0403:6001 Seriennummer ?[2J?A1"}),
    [](const auto& info) { return "device" + std::to_string(info.index); });

// A file held open by another process on a FUSE mount that stopped
// answering and was detached with `umount -l` (it shows as /dev/f): the
// scan, the connect and a lost link's tries look at other programs' open
// files, and must never ask that file system about them. Each runs on a
// thread of its own, bounded; what reached the server is counted.
TEST(BlockSerialBesideAStuckMount, ScanConnectAndRetakeFinishAndStillSeeHolders) {
    StuckMount mount;
    if (!mount.valid())
        GTEST_SKIP() << "needs /dev/fuse and the right to mount";
    const std::string file = mount.filePath();
    auto user = std::make_unique<other_process::Holder>(
        [file] { return ::open(file.c_str(), O_RDONLY) >= 0; });
    ASSERT_TRUE(user->took()) << "another process has a file of the mount open";
    mount.detach();
    mount.stall();
    PseudoTerminal free;
    PseudoTerminal taken;
    other_process::OpenHolder program(taken.slavePath());
    ASSERT_TRUE(free.valid() && taken.valid() && program.opened());
    const PortNames names({{"COM7", free.slavePath()}, {"COM8", taken.slavePath()}});

    // What COM7 and COM8 answered.
    using Answers = std::pair<int, int>;
    struct Case {
        const char* what;
        std::function<int(BlockSerial&, const QString&)> run; // for one port
    };
    const Case cases[] = {
        {"the scan",
         [](BlockSerial& port, const QString& name) {
             port.takeHolderSurvey();
             int answer = -1;
             for (int n = PortNames::FirstCandidate; n <= PortNames::LastCandidate; ++n) {
                 port.Connect(PortNames::candidateName(n));
                 if (PortNames::candidateName(n) == name)
                     answer = port.LastError();
                 port.CloseSocket();
             }
             return answer;
         }},
        {"a connect",
         [](BlockSerial& port, const QString& name) {
             port.Connect(name);
             return port.LastError();
         }},
        {"a lost link's tries, one process a try until the look is through",
         [](BlockSerial& port, const QString& name) {
             port.setRetakeBudget(std::chrono::microseconds(0));
             // Enough tries for a look through every process of a busy machine.
             for (int tick = 0; tick < 5'000; ++tick) {
                 port.Connect(name, BlockSerial::OnOpen::KeepInput);
                 if (port.LastError() == 0)
                     break;
             }
             // Held or not known yet look alike: the last try tells.
             return port.LastError();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Answers answers{-1, -1};
        EXPECT_TRUE(finishesWithin(
            10s,
            [&] {
                // The port's notifiers need an event dispatcher, which a
                // thread's first event loop gives it.
                const QEventLoop dispatcher;
                BlockSerial com7(names);
                answers.first = c.run(com7, QStringLiteral("COM7"));
                BlockSerial com8(names);
                answers.second = c.run(com8, QStringLiteral("COM8"));
            },
            [&] { mount.release(); }))
            << "it waits for the stuck file system";
        EXPECT_EQ(mount.unanswered(), 0) << "it asked the stuck file system";
        EXPECT_EQ(answers.first, 0) << "COM7 is free";
        EXPECT_EQ(answers.second, EBUSY) << "COM8 is held by another program";
    }
    // The user's close asks the file system too: let it go first.
    mount.release();
    user.reset();
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
