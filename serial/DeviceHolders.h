// Whether another program has a serial device open, found the way `fuser`
// finds it: among the open files of every other process. This catches the
// programs that take no lock at all (a plain open() of the tty, as many
// serial terminals and scripts do), which neither flock() nor Qt's lock file
// can see.
//
// Linux only, through /proc; elsewhere nothing is ever found. What is not
// seen: processes whose open files we may not read (another user's, when we
// are not root; set-user-id programs), processes outside our PID namespace,
// files on mounts outside our mount namespace (another container), another
// device node made for the same device elsewhere (mknod), and a program that
// opens the device after we looked.
//
// Another process's open files are never looked at through the file system
// they lie on: a file open on a network or FUSE mount that no longer answers
// would block the look, and with it the window, for as long as the mount
// hangs, in a sleep that no signal ends (also when the mount was detached
// with `umount -l` and the file shows under a name that looks like one of
// /dev). What the kernel records of each open file in /proc/PID/fdinfo (its
// mount and inode) is compared with the device file systems of our own mount
// table and with the node of the port's own path, which we stat: it is ours
// to open.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace device_holders {

namespace detail {
// A device node open in another process: the file system it lies on (as
// st_dev gives it; it tells pseudo-terminals of two devpts mounts apart) and
// its inode.
struct HeldNode {
    std::uint64_t filesystem;
    std::uint64_t inode;
    long pid;
    bool farEnd; // the process also holds the master of a pseudo-terminal
};
// A pseudo-terminal that a process is the far end of.
struct Master {
    long pid;
    long index;
};
} // namespace detail

// The character devices that processes other than this one had open at one
// moment. A process that also holds the master of a pseudo-terminal is its
// far end (a simulator, socat) and does not count as holding the terminal;
// neither does a descriptor opened with O_PATH, which can neither read nor
// write the device.
class Survey {
public:
    // Looks through the open files of every other process now. The cost
    // grows with the number of processes and their open files (see
    // docs/benchmarks.md), not with the number of devices asked about.
    static Survey take();

    // Whether the character device that `path` leads to was open elsewhere;
    // false when the path is no character device.
    bool holds(const std::string& path) const { return holderOf(path) > 0; }

    // The first process found holding that device; -1 if none.
    long holderOf(const std::string& path) const;

private:
    friend class SurveyInSteps;
    std::vector<detail::HeldNode> held_;
    std::vector<detail::Master> masters_;
};

// A survey taken a few processes at a time, so that a caller on the user
// interface thread can spread one over several turns. Processes that start,
// end or open something while it runs are seen as they are when their turn
// comes.
class SurveyInSteps {
public:
    // The processor time the calling thread has used, by which the steps
    // are budgeted; empty: the thread's own clock. Tests drive it by hand.
    using ProcessorClock = std::function<std::chrono::nanoseconds()>;

    explicit SurveyInSteps(ProcessorClock spent = {});
    ~SurveyInSteps();
    SurveyInSteps(const SurveyInSteps&) = delete;
    SurveyInSteps& operator=(const SurveyInSteps&) = delete;

    // Looks through further processes until all are done or the calling
    // thread has used `budget` of processor time, at least one process per
    // call; true once the survey is complete.
    bool advance(std::chrono::microseconds budget);

    // The survey; complete only after advance() returned true.
    const Survey& survey() const { return survey_; }

private:
    struct Walk;
    std::unique_ptr<Walk> walk_; // null once complete
    ProcessorClock spent_;
    Survey survey_;
};

// Whether process `pid` (not this one) has the device `path` leads to open,
// as a survey would count it: a look at that one process only.
bool stillOpenIn(long pid, const std::string& path);

// The holder check of a link that is taken up again by itself, tried once a
// poll tick while its device is away or held. A whole survey costs about
// 65 µs a process (docs/benchmarks.md), far more than a tick may take on a
// machine with thousands of them; and a device that a program keeps open (a
// modem manager probing a replugged adapter) would have every tick survey
// again. So a survey is spread over the tries, a bounded slice each; once it
// finds the device held, the following tries only ask whether the process it
// found still has it, and a new survey begins when that one let go (so the
// link comes back at once) or after a few seconds (another program may have
// opened it too).
class RetakeCheck {
public:
    using Clock = std::chrono::steady_clock;
    enum class Answer { Free, Held, NotKnownYet };

    // The processor time one try spends on the survey at most. A tick must
    // stay well under 50 ms with thousands of processes; it also polls and
    // reads, and a busy machine stretches its wall time. A machine with a
    // few hundred processes is surveyed within one try, also in a debug or
    // sanitizer build.
    static constexpr std::chrono::milliseconds StepBudget{25};
    // How long the tries rely on the process found holding the device
    // before they look through every process again.
    static constexpr std::chrono::milliseconds HeldFor{3000};

    explicit RetakeCheck(std::function<Clock::time_point()> now = Clock::now,
                         std::chrono::microseconds budget = StepBudget);

    // One try's answer for the device `path` leads to. A device found free
    // is surveyed afresh at the next try.
    Answer ask(const std::string& path);

private:
    std::function<Clock::time_point()> now_;
    std::chrono::microseconds budget_;
    std::unique_ptr<SurveyInSteps> running_;
    long holder_ = -1; // found holding the device by the last survey
    Clock::time_point foundHeldAt_{};
};

// One device, looked up now.
inline bool openElsewhere(const std::string& path) {
    return Survey::take().holds(path);
}

} // namespace device_holders
