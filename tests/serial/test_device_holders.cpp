// Finding another program that has a serial device open without taking any
// lock: real pseudo-terminals, opened by forked processes as a terminal
// program or a script would open them.
#include "DeviceHolders.h"
#include "OtherProcess.h"
#include "PseudoTerminal.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using device_holders::openElsewhere;
using other_process::Holder;

class DeviceHolders : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.valid() && other.valid() && dir.isValid());
        link = dir.filePath(QStringLiteral("by-id-track")).toStdString();
        ASSERT_EQ(::symlink(pty.slavePath().c_str(), link.c_str()), 0);
    }

    PseudoTerminal pty;
    PseudoTerminal other;
    QTemporaryDir dir;
    std::string link;
};

TEST_F(DeviceHolders, AnotherProcessWithTheDeviceOpenHoldsItLockOrNot) {
    const std::string device = pty.slavePath();
    using Take = std::function<std::unique_ptr<Holder>()>;
    auto opens = [](std::string path, other_process::Inherited inherited) {
        return std::make_unique<Holder>([path] { return other_process::childOpens(path.c_str()); },
                                        inherited);
    };
    struct Case {
        const char* what;
        Take take; // another process and what it took; none for nullptr
        bool held;
    };
    const Case cases[] = {
        {"nobody has it open", [] { return nullptr; }, false},
        {"another process opened it without a lock",
         [&] { return opens(device, other_process::Inherited::Close); }, true},
        {"another process opened it through a symlink",
         [&] { return opens(link, other_process::Inherited::Close); }, true},
        {"another process holds it locked",
         [&] { return std::make_unique<other_process::LockHolder>(device); }, true},
        {"another process has a different terminal open",
         [&] { return opens(other.slavePath(), other_process::Inherited::Close); }, false},
        {"the terminal's far end, which holds its master too",
         [&] { return opens(device, other_process::Inherited::Keep); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Holder> holder = c.take();
        if (holder) {
            ASSERT_TRUE(holder->took());
        }
        EXPECT_EQ(openElsewhere(device), c.held);
        EXPECT_EQ(openElsewhere(link), c.held) << "asked by the symlink";
        if (holder) {
            holder->release();
            EXPECT_FALSE(openElsewhere(device)) << "let go";
        }
    }
}

TEST_F(DeviceHolders, OneSurveyAnswersForEveryDeviceAsItWasWhenTaken) {
    auto holder = std::make_unique<other_process::OpenHolder>(pty.slavePath());
    ASSERT_TRUE(holder->opened());
    const device_holders::Survey survey = device_holders::Survey::take();
    EXPECT_TRUE(survey.holds(pty.slavePath()));
    EXPECT_TRUE(survey.holds(link));
    EXPECT_FALSE(survey.holds(other.slavePath()));
    holder.reset();
    EXPECT_TRUE(survey.holds(pty.slavePath())) << "as it was when taken";
    EXPECT_FALSE(device_holders::Survey::take().holds(pty.slavePath()));
}

TEST_F(DeviceHolders, ThisProcessNeverHoldsItAgainstItself) {
    const int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(openElsewhere(pty.slavePath()));
    // A far end and a program of its own: the program counts.
    other_process::Holder farEnd([&] { return other_process::childOpens(pty.slavePath().c_str()); },
                                 other_process::Inherited::Keep);
    other_process::OpenHolder program(pty.slavePath());
    ASSERT_TRUE(farEnd.took() && program.opened());
    EXPECT_TRUE(openElsewhere(pty.slavePath()));
    ::close(fd);
}

TEST_F(DeviceHolders, WhatIsNoCharacterDeviceIsNeverHeld) {
    const QString file = dir.filePath(QStringLiteral("plain"));
    const int fd = ::open(file.toLocal8Bit().constData(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    other_process::OpenHolder reader(file.toStdString());
    ASSERT_TRUE(reader.opened());
    for (const std::string& path :
         {file.toStdString(), dir.path().toStdString(), std::string("/nonexistent/ovalis-tty")})
        EXPECT_FALSE(openElsewhere(path)) << path;
    ::close(fd);
}

// An ordinary user may read the open files of their own processes only.
// Another user's holder goes unseen, and looking at it is no error.
TEST_F(DeviceHolders, AnOrdinaryUserFindsTheirOwnProgramsAndSkipsOthers) {
    constexpr uid_t Nobody = 65534;
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as two users";
    ASSERT_EQ(::chmod(other.slavePath().c_str(), 0666), 0);
    auto asNobody = [] {
        return ::setresgid(Nobody, Nobody, Nobody) == 0 &&
               ::setresuid(Nobody, Nobody, Nobody) == 0 &&
               // A process that changed its user is hidden from it; one
               // started by that user is not.
               ::prctl(PR_SET_DUMPABLE, 1) == 0;
    };
    other_process::OpenHolder rootsProgram(pty.slavePath());
    Holder usersProgram(
        [&] { return asNobody() && other_process::childOpens(other.slavePath().c_str()); });
    ASSERT_TRUE(rootsProgram.opened() && usersProgram.took());

    const pid_t checker = ::fork();
    if (checker == 0) {
        if (!asNobody())
            ::_exit(9);
        ::_exit((openElsewhere(pty.slavePath()) ? 1 : 0) |
                (openElsewhere(other.slavePath()) ? 2 : 0));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(checker, &status, 0), checker);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2) << "1: saw root's program, 2: saw its own, 9: no user change";
}

} // namespace
