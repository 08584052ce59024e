// Finding another program that has a serial device open without taking any
// lock: real pseudo-terminals, opened by forked processes as a terminal
// program or a script would open them.
#include "serial/DeviceHolders.h"
#include "support/FinishesWithin.h"
#include "support/OtherProcess.h"
#include "support/PrivateMounts.h"
#include "support/PseudoTerminal.h"
#include "support/ScratchFileSystems.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using device_holders::openElsewhere;
using other_process::Holder;

// Two terminals let a test tell "this device is held" from "some terminal is held", and the
// symlink to the first gives every question a second path to the same device. The link lives in
// the temporary folder and goes away with it.
class DeviceHolders : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so the tests may use both
        // terminals and the folder without checking them again.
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
    // The path is copied into the inner lambda, which therefore stays usable after opens() has
    // returned and its parameter is gone.
    auto opens = [](std::string path, other_process::Inherited inherited) {
        return std::make_unique<Holder>([path] { return other_process::childOpens(path.c_str()); },
                                        inherited);
    };
    struct Case {
        const char* what;
        Take take; // another process and what it took; none for nullptr
        bool held;
    };
    // Close and Keep say what the child does with the descriptors it got by the fork. With Keep it
    // also has the terminal's master, which makes it the far end and not a user, so the same
    // opening of the same device is expected to give false there and true with Close.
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
        {"another process has only a path to it (O_PATH: no reading, no writing)",
         [&] {
             // The descriptor is not stored, so nothing closes it before the child ends. An O_PATH
             // descriptor only names the file: the device itself is never opened through it, which
             // is why the expected answer is false although the child has a descriptor for that
             // path.
             return std::make_unique<Holder>(
                 [device] { return ::open(device.c_str(), O_PATH | O_NOCTTY) >= 0; });
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Holder> holder = c.take();
        if (holder) {
            // Without this check the cases that expect false would also pass when the child had
            // failed to open anything.
            ASSERT_TRUE(holder->took());
        }
        EXPECT_EQ(openElsewhere(device), c.held);
        EXPECT_EQ(openElsewhere(link), c.held) << "asked by the symlink";
        if (holder) {
            // Asking again after the release ties a true answer above to this one holder. Were
            // another process on the machine using the terminal, the answer would stay true here.
            holder->release();
            EXPECT_FALSE(openElsewhere(device)) << "let go";
        }
    }
}

TEST_F(DeviceHolders, OneSurveyAnswersForEveryDeviceAsItWasWhenTaken) {
    // Held by pointer so that the other process can be made to let go in the middle of the test,
    // while the survey taken before lives on.
    auto holder = std::make_unique<other_process::OpenHolder>(pty.slavePath());
    ASSERT_TRUE(holder->opened());
    const device_holders::Survey survey = device_holders::Survey::take();
    EXPECT_TRUE(survey.holds(pty.slavePath()));
    EXPECT_TRUE(survey.holds(link));
    EXPECT_FALSE(survey.holds(other.slavePath()));
    // From here on the two surveys must differ: the old one keeps the answer it collected, and a
    // new one finds nobody. Code that needs the present state has to take a new survey.
    holder.reset();
    EXPECT_TRUE(survey.holds(pty.slavePath())) << "as it was when taken";
    EXPECT_FALSE(device_holders::Survey::take().holds(pty.slavePath()));
}

TEST_F(DeviceHolders, ASurveyInSmallStepsFindsWhatAWholeOneFinds) {
    other_process::OpenHolder holder(pty.slavePath());
    ASSERT_TRUE(holder.opened());
    device_holders::SurveyInSteps steps;
    // Starts at 1 because the call that returns true ends the loop without being counted in its
    // body: answers of false, false, true make three steps.
    int count = 1;
    // With no time at all, each call must still get one process further, or this loop would never
    // end.
    while (!steps.advance(std::chrono::microseconds(0)))
        ++count;
    EXPECT_GT(count, 1) << "a step with no time left still looks at one process";
    EXPECT_TRUE(steps.survey().holds(pty.slavePath()));
    EXPECT_FALSE(steps.survey().holds(other.slavePath()));
}

TEST_F(DeviceHolders, EachStepStopsAtTheTicksBudgetAndTheNextGoesOnFromThere) {
    other_process::OpenHolder holder(pty.slavePath());
    ASSERT_TRUE(holder.opened());
    // More processes than any step below looks at, whatever else runs here.
    std::vector<std::unique_ptr<other_process::OpenHolder>> crowd;
    // With the holder above, these make five other processes. The largest step below looks at
    // three, so one step cannot finish the survey and at least one full step is there to be
    // measured.
    for (int i = 0; i < 4; ++i) {
        crowd.push_back(std::make_unique<other_process::OpenHolder>(other.slavePath()));
        ASSERT_TRUE(crowd.back()->opened());
    }
    using namespace std::chrono_literals;
    struct Case {
        const char* what;
        std::chrono::nanoseconds perProcess;
        int perStep;
    };
    // The figures fit a budget of 25 ms: 10 + 10 + 10 = 30 is over it after three processes, 12.5
    // + 12.5 = 25 meets it after two, and 40 is over it after one. If StepBudget changes, these
    // figures have to change with it.
    const Case cases[] = {
        {"10 ms a process: the third crosses the budget and ends the step", 10ms, 3},
        {"12.5 ms a process: the second reaches it exactly and ends the step", 12500us, 2},
        {"one process dearer than the whole budget: still one a step", 40ms, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A step reads the clock once as it begins and once after each
        // process it looked at; each process costs the same.
        std::chrono::nanoseconds spent{};
        int readings = 0;
        // This clock moves only when it is read. It refers to spent and readings, which are
        // declared before the survey and so outlive it.
        device_holders::SurveyInSteps steps([&] {
            ++readings;
            // The time is handed out before the cost is added, so at 10 ms a process the first
            // step reads 0, 10, 20 and 30 ms. The time runs on between steps and is not set back,
            // so a step has to measure from its own first reading.
            const auto now = spent;
            spent += c.perProcess;
            return now;
        });
        std::vector<int> looked; // processes per step
        bool done = false;
        // The upper limit turns a survey that never ends into a failed test instead of a hanging
        // one.
        while (!done && looked.size() < 100'000) {
            readings = 0;
            done = steps.advance(device_holders::RetakeCheck::StepBudget);
            // One reading belongs to the start of the step and is taken off: four readings mean
            // three processes.
            looked.push_back(readings - 1);
        }
        ASSERT_TRUE(done) << "a step that starts over never ends the survey";
        // With a single step the loop below would compare nothing and pass.
        ASSERT_GE(looked.size(), 2u);
        // The last step is left out, since it may end because no processes are left and not
        // because of the budget. It is only checked for not exceeding the limit.
        for (std::size_t step = 0; step + 1 < looked.size(); ++step)
            EXPECT_EQ(looked[step], c.perStep) << "step " << step;
        EXPECT_LE(looked.back(), c.perStep);
        EXPECT_TRUE(steps.survey().holds(pty.slavePath()));
        EXPECT_TRUE(steps.survey().holds(other.slavePath()));
    }
}

TEST_F(DeviceHolders, ALinkTakenUpAgainAsksOnlyTheHolderUntilItLetsGoOrTimePasses) {
    using device_holders::RetakeCheck;
    using Answer = RetakeCheck::Answer;
    // The test moves this time by hand and the check reads it by reference, so no waiting is
    // needed and the limit can be met to the millisecond.
    RetakeCheck::Clock::time_point now{};
    // One process a try, so that a survey under way shows as NotKnownYet.
    RetakeCheck check([&] { return now; }, std::chrono::microseconds(0));
    const std::string device = pty.slavePath();
    // Asks until the survey under way has come to an answer. The time stands still meanwhile, so
    // the period that follows a Held answer can be counted from the current value of now.
    auto throughSurvey = [&] {
        Answer got;
        while ((got = check.ask(device)) == Answer::NotKnownYet) {
        }
        return got;
    };
    auto holder = std::make_unique<other_process::OpenHolder>(device);
    ASSERT_TRUE(holder->opened());
    // With a budget of zero the first try cannot get through all processes, so this answer shows
    // that a survey has begun. An immediate Held or Free, as checked further down, shows that none
    // was needed.
    EXPECT_EQ(check.ask(device), Answer::NotKnownYet) << "a survey spread over the tries";
    EXPECT_EQ(throughSurvey(), Answer::Held);

    // One millisecond short of the limit, the answer still has to come at once.
    now += RetakeCheck::HeldFor - std::chrono::milliseconds(1);
    EXPECT_EQ(check.ask(device), Answer::Held) << "only the holder asked";
    // Now exactly HeldFor has passed since the answer: the limit itself already counts as expired.
    now += std::chrono::milliseconds(1);
    EXPECT_EQ(check.ask(device), Answer::NotKnownYet) << "every process again after a while";
    EXPECT_EQ(throughSurvey(), Answer::Held);

    // The time has not moved since the last Held, so the new survey can only come from the holder
    // having gone and not from the period running out.
    holder.reset();
    EXPECT_EQ(check.ask(device), Answer::NotKnownYet) << "the holder let go: a survey at once";
    EXPECT_EQ(throughSurvey(), Answer::Free);

    // Again without moving the time: a Free answer is not kept for any period, or this new holder
    // would be missed.
    holder = std::make_unique<other_process::OpenHolder>(device);
    ASSERT_TRUE(holder->opened());
    EXPECT_EQ(check.ask(device), Answer::NotKnownYet) << "a device found free is looked at afresh";
    EXPECT_EQ(throughSurvey(), Answer::Held);
}

TEST_F(DeviceHolders, ThisProcessNeverHoldsItAgainstItself) {
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
    const int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(openElsewhere(pty.slavePath()));
    // A far end and a program of its own: the program counts.
    other_process::Holder farEnd([&] { return other_process::childOpens(pty.slavePath().c_str()); },
                                 other_process::Inherited::Keep);
    // The far end has the terminal open but also its master, so the true answer below can only
    // come from this process.
    other_process::OpenHolder program(pty.slavePath());
    ASSERT_TRUE(farEnd.took() && program.opened());
    EXPECT_TRUE(openElsewhere(pty.slavePath()));
    ::close(fd);
}

TEST_F(DeviceHolders, WhatIsNoCharacterDeviceIsNeverHeld) {
    const QString file = dir.filePath(QStringLiteral("plain"));
    const int fd = ::open(file.toLocal8Bit().constData(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    // Another process really has the file open, so the false answer below rests on the kind of
    // file and not on nobody using it.
    other_process::OpenHolder reader(file.toStdString());
    ASSERT_TRUE(reader.opened());
    // A plain file in use, a folder and a path with nothing behind it: the last must also give a
    // plain false.
    for (const std::string& path :
         {file.toStdString(), dir.path().toStdString(), std::string("/nonexistent/ovalis-tty")})
        EXPECT_FALSE(openElsewhere(path)) << path;
    ::close(fd);
}

// A file open elsewhere on a network or FUSE mount whose server no longer
// answers blocks whoever asks the file system about it, in a sleep that no
// signal ends. The survey must not ask: each case runs it beside a mount
// that has stopped answering, bounded, and counts what reached the server.
TEST(DeviceHoldersBesideAStuckMount, AsksNothingOfAFileSystemThatHangs) {
    using namespace std::chrono_literals;
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    struct Case {
        const char* what;
        bool overATmpfs; // mounted on a tmpfs at the same place
        bool detached;   // `umount -l` while the file is open
    };
    const Case cases[] = {
        {"a file open on the mount", false, false},
        {"a file open on the mount after `umount -l`: it shows as /dev/f", false, true},
        {"a file open on the mount, which lies over a tmpfs on the same folder", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the stuck mount and so destroyed after it: the upper mount has to go
        // before the tmpfs it lies on.
        std::optional<Mount> below;
        std::string over;
        if (c.overATmpfs) {
            over = scratch.filePath(QStringLiteral("twice")).toStdString();
            ASSERT_TRUE(QDir().mkpath(QString::fromStdString(over)));
            below.emplace(mountSmallTmpfs(over));
            if (!below->mounted())
                GTEST_SKIP() << "needs the right to mount tmpfs";
        }
        StuckMount mount(over);
        if (!mount.valid())
            GTEST_SKIP() << "needs /dev/fuse and the right to mount";
        const std::string file = mount.filePath();
        // The file has to be opened before stall(), while the server still answers. Afterwards the
        // child could hang in its own open and the test would never get to the survey.
        auto user =
            std::make_unique<Holder>([file] { return ::open(file.c_str(), O_RDONLY) >= 0; });
        ASSERT_TRUE(user->took()) << "another process has a file of the mount open";
        PseudoTerminal pty;
        other_process::OpenHolder program(pty.slavePath());
        ASSERT_TRUE(pty.valid() && program.opened());
        // A lazy unmount takes the mount out of the folder tree but leaves it alive for the file
        // already open, so the child's descriptor still leads to the stuck server.
        if (c.detached)
            mount.detach();
        mount.stall();

        const std::string device = pty.slavePath();
        const pid_t userPid = user->pid();
        // All three start with the wrong answer, so a check that did not get as far as setting
        // them fails below as well.
        bool found = false;
        bool stepsFound = false;
        bool inUser = true;
        EXPECT_TRUE(finishesWithin(
            10s,
            [&] {
                found = openElsewhere(device);
                device_holders::SurveyInSteps steps;
                while (!steps.advance(std::chrono::microseconds(0))) {
                }
                stepsFound = steps.survey().holds(device);
                // Asks about the very process that has the file on the stuck mount open, where the
                // single-process check would be most likely to hang.
                inUser = device_holders::stillOpenIn(userPid, device);
            },
            [&] { mount.release(); }))
            << "the survey waits for the stuck file system";
        // This must be read before the release further down, since it is about requests left
        // waiting during the survey. It also catches a request that did not block long enough to
        // break the time limit.
        EXPECT_EQ(mount.unanswered(), 0) << "the survey asked the stuck file system";
        EXPECT_TRUE(found) << "the devices are still found";
        EXPECT_TRUE(stepsFound) << "also by a survey in steps";
        EXPECT_FALSE(inUser) << "the user of the mount holds no device";
        // The user's close asks the file system too: let it go first.
        mount.release();
        user.reset();
    }
}

// Device nodes that are not where the machine keeps its own (a tmpfs /dev,
// as many containers have), and on mount points whose names the mount table
// writes with escapes.
TEST(DeviceHoldersOnOtherFileSystems, DeviceNodesOnATmpfsAreLookedAt) {
    // A pseudo-terminal opens only through its own devpts; /dev/full, which
    // hardly any program keeps open, stands in for the adapter.
    struct stat device {};
    // Only the device number is used: the nodes made below get the same one.
    ASSERT_EQ(::stat("/dev/full", &device), 0);
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    struct Case {
        const char* what;
        const char* folder;
    };
    const Case cases[] = {
        {"a tmpfs /dev", "dev"},
        {"a mount point with a blank, a tab, a newline and a backslash",
         "with blank\ttab\nnewline\\backslash"},
        {"a mount point that ends in an escaped character", "ends in a blank "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = scratch.filePath(QString::fromUtf8(c.folder)).toStdString();
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
        // Unmounted at the end of each round, before the folder that contains it is removed.
        const Mount tmpfs = mountSmallTmpfs(folder);
        if (!tmpfs.mounted())
            GTEST_SKIP() << "needs the right to mount tmpfs";
        const std::string node = folder + "/ttyUSB0";
        // The node is called like a USB adapter but has the number of /dev/full, so it can be
        // opened without any adapter plugged in.
        ASSERT_EQ(::mknod(node.c_str(), S_IFCHR | 0666, device.st_rdev), 0);
        // Asked before the program starts, so that the true answer afterwards is known to come
        // from it.
        EXPECT_FALSE(openElsewhere(node)) << "nobody has it open yet";
        other_process::OpenHolder program(node);
        ASSERT_TRUE(program.opened());
        EXPECT_TRUE(openElsewhere(node));
        EXPECT_TRUE(device_holders::stillOpenIn(program.pid(), node));
    }
}

// Pseudo-terminals of devpts instances of our own, whose numbers are known:
// the first of each instance is 0, as in every container.
class OwnDevpts : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ours.valid() || !container.valid())
            GTEST_SKIP() << "needs the right to mount devpts";
        int index = -1;
        oursMaster = PrivateDevpts::openMaster(ours.ptmx(), &index);
        // Both instances must hand out number 0. The tests below depend on two different terminals
        // sharing a number, which a comparison by number alone would mix up.
        ASSERT_EQ(index, 0);
        containerMaster = PrivateDevpts::openMaster(container.ptmx(), &index);
        ASSERT_EQ(index, 0);
    }
    // Runs after a skipped or failed SetUp too, when one or both masters may still be -1.
    void TearDown() override {
        for (const int fd : {oursMaster, containerMaster}) {
            if (fd >= 0)
                ::close(fd);
        }
    }

    PrivateDevpts ours;
    PrivateDevpts container;
    int oursMaster = -1;
    int containerMaster = -1;
};

TEST_F(OwnDevpts, TerminalZeroIsHeldByItsUsersNotByItsFarEnd) {
    const std::string zero = ours.slave(0);
    const std::string otherZero = container.slave(0);
    const std::string ptmx = ours.ptmx();
    auto child = [](std::function<bool()> take, other_process::Inherited inherited) {
        return std::make_unique<Holder>(take, inherited);
    };
    // Copies the path, so the lambda can itself be copied into the children's functions below.
    auto opensZero = [zero] { return other_process::childOpens(zero.c_str()); };
    struct Case {
        const char* what;
        std::function<std::unique_ptr<Holder>()> take;
        bool oursHeld;
        bool containersHeld;
    };
    const Case cases[] = {
        {"a program has terminal 0 open",
         [&] { return child(opensZero, other_process::Inherited::Close); }, true, false},
        {"terminal 0's far end, which holds its master",
         [&] { return child(opensZero, other_process::Inherited::Keep); }, false, false},
        {"the far end of another terminal has terminal 0 open too",
         [&] {
             // The new master belongs to another terminal than 0, so having some master open must
             // not make this process count as terminal 0's far end. The master's descriptor is not
             // stored and stays open as long as the child.
             return child([=] { return PrivateDevpts::openMaster(ptmx) >= 0 && opensZero(); },
                          other_process::Inherited::Close);
         },
         true, false},
        {"a program has terminal 0 open and a mere path to the master device",
         [&] {
             // The O_PATH descriptor points at the master device without being a master. Taken for
             // one, it would turn this user into a far end and the answer into false.
             return child([=] { return ::open(ptmx.c_str(), O_PATH) >= 0 && opensZero(); },
                          other_process::Inherited::Close);
         },
         true, false},
        {"a program in the container has the container's terminal 0 open",
         [&] {
             return child([otherZero] { return other_process::childOpens(otherZero.c_str()); },
                          other_process::Inherited::Close);
         },
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::unique_ptr<Holder> holder = c.take();
        ASSERT_TRUE(holder->took());
        // One survey answers for both terminals, so a process counted for the wrong instance shows
        // up in the same round.
        const device_holders::Survey survey = device_holders::Survey::take();
        EXPECT_EQ(survey.holds(zero), c.oursHeld) << "ours";
        EXPECT_EQ(survey.holds(otherZero), c.containersHeld) << "the container's";
    }
}

// Our own port object on a terminal whose far end is another process (the
// simulator, socat) is this program, never another one.
TEST(OwnDevptsAlone, OurSlaveWithItsMasterInAChildIsNotHeld) {
    PrivateDevpts own;
    if (!own.valid())
        GTEST_SKIP() << "needs the right to mount devpts";
    const std::string ptmx = own.ptmx();
    // The child comes first: terminal 0 of this fresh instance exists only once its master has
    // been opened.
    Holder farEnd([ptmx] { return PrivateDevpts::openMaster(ptmx) >= 0; });
    ASSERT_TRUE(farEnd.took());
    const int slave = ::open(own.slave(0).c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0) << "the child's terminal is number 0";
    // Two processes are involved and neither counts: this one has the terminal open itself, and
    // the child has only the master.
    EXPECT_FALSE(openElsewhere(own.slave(0)));
    ::close(slave);
}

// An ordinary user may read the open files of their own processes only.
// Another user's holder goes unseen, and looking at it is no error.
TEST_F(DeviceHolders, AnOrdinaryUserFindsTheirOwnProgramsAndSkipsOthers) {
    constexpr uid_t Nobody = 65534;
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as two users";
    // Lets the ordinary user open the second terminal. The first keeps its mode, since only root's
    // program opens it.
    ASSERT_EQ(::chmod(other.slavePath().c_str(), 0666), 0);
    // The group is changed before the user, because without root's rights the process could no
    // longer change its group. Real, effective and saved ids all change, so there is no way back,
    // and this may run only in a child process.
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
        // The answers are packed into the exit status: 1 for root's program, 2 for the user's own,
        // so 3 would mean both were seen. _exit ends the child without running the test program's
        // own exit handlers.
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
