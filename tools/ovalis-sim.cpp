// ovalis-sim: the track's control unit, simulated on a pseudo-terminal, so
// that the timer can be run and tested without a track.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <deque>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

#include "pty_device.h"
#include "sim/control_unit.h"
#include "sim/options.h"

namespace {

// The handlers do nothing but set these flags, since a signal can arrive in the middle of any
// other work. Logging and device changes wait until run() looks at the flags.
volatile std::sig_atomic_t stopRequested = 0;
volatile std::sig_atomic_t unplugRequested = 0;
volatile std::sig_atomic_t replugRequested = 0;

void requestStop(int) {
    stopRequested = 1;
}

// A cable pulled and plugged in by hand, from a test or a shell.
void requestPlug(int signal) {
    // Installed for SIGUSR1 and SIGUSR2 alone, so the other branch means SIGUSR2. Repeated signals
    // before the loop looks again count as one.
    if (signal == SIGUSR1)
        unplugRequested = 1;
    else
        replugRequested = 1;
}

// As a return time it means that no clock reading brings the device back; a plug request has to.
// vanish() tests for it before multiplying, because Never * 1000 would overflow.
constexpr std::int64_t Never = std::numeric_limits<std::int64_t>::max();

// Microseconds on a clock that setting the wall clock does not move, so due times stay comparable:
// 2 s and 5000 ns give 2000005.
std::int64_t monotonicUs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

class EventLog {
public:
    // An empty path leaves the file closed, which turns write() into a no-op, so callers need not
    // ask whether a log was wanted.
    explicit EventLog(const std::string& path) {
        if (path.empty())
            return;
        file_.open(path, std::ios::out | std::ios::trunc);
        if (!file_)
            throw std::runtime_error("cannot write log " + path);
    }
    // Flushed per line: tests read the log while the simulator runs.
    void write(std::int64_t us, const std::string& event) {
        if (file_.is_open())
            file_ << us << ' ' << event << std::endl;
    }

private:
    std::ofstream file_;
};

// Everything the simulator does with the outside world while it runs.
class Simulator {
public:
    // The members are built in the order of their declaration: options_ must come first because
    // log_ and unit_ read it. appear() runs last, as it uses the link and the log.
    explicit Simulator(sim::Options options)
        : options_(std::move(options)), log_(options_.logPath),
          unit_(options_.unit, monotonicUs()) {
        if (!options_.linkPath.empty())
            link_ = std::make_unique<sim::DeviceLink>(options_.linkPath);
        if (options_.exitAfterSeconds)
            deadlineUs_ =
                monotonicUs() + static_cast<std::int64_t>(*options_.exitAfterSeconds * 1e6);
        appear();
    }

    // One turn works with a single reading of the clock: plug requests, the device's return, the
    // unit's own actions, due replies, then a sleep until the next of these or until input or a
    // signal comes.
    void run() {
        while (!stopRequested) {
            std::int64_t now = monotonicUs();
            if (deadlineUs_ && now >= *deadlineUs_)
                break;
            // Taken before the test for the return, so that a replug, which sets backAtUs_ to now,
            // brings the device back in this same turn.
            takePlugRequests(now);
            if (!device_ && now >= backAtUs_)
                appear();
            handle(unit_.Advance(now), now);
            writeDueReplies(now);

            // ppoll skips a negative descriptor, so without a device this is a plain sleep that
            // signals can still cut short.
            pollfd fd{device_ ? device_->masterFd() : -1, POLLIN, 0};
            const timespec timeout = untilNextWake(now);
            // The empty mask lets the blocked signals through just for the wait. One already
            // pending ends it at once with EINTR, and the loop then tests the flags.
            sigset_t unblocked;
            sigemptyset(&unblocked);
            const int ready = ppoll(&fd, 1, &timeout, &unblocked);
            if (ready < 0 && errno != EINTR)
                throw std::system_error(errno, std::generic_category(), "ppoll");
            if (ready > 0 && device_ && (fd.revents & POLLIN))
                readCommands();
        }
    }

private:
    // Makes a new pseudo-terminal, whose path may differ from the last one. The link is moved
    // before the path is printed, so whoever waits for that output finds the link ready.
    void appear() {
        device_ = std::make_unique<sim::PtyDevice>();
        if (link_)
            link_->pointTo(device_->slavePath());
        std::cout << device_->slavePath() << std::endl;
        log_.write(monotonicUs(), "device " + device_->slavePath());
    }

    // Needs a device; both callers test device_ first. Afterwards no reply is pending, and
    // backAtUs_ says when run() may call appear().
    void vanish(std::int64_t forMs) {
        // Link first: nobody should find a path to a device that is gone.
        if (link_)
            link_->remove();
        // What the timer will never read is logged, so that the log tells
        // apart the replies it got from those lost with the cable.
        const std::int64_t now = monotonicUs();
        // Must come before device_.reset(), which closes the handle these bytes are read through.
        if (const std::string unread = device_->takeUnread(); !unread.empty())
            log_.write(now, "undelivered " + sim::HexText(unread));
        for (const PendingReply& reply : replies_)
            log_.write(now, "dropped " + sim::HexText(reply.bytes));
        device_.reset();
        replies_.clear();
        // 250 ms from now becomes now + 250000.
        backAtUs_ = forMs == Never ? Never : now + forMs * 1000;
    }

    void takePlugRequests(std::int64_t now) {
        if (unplugRequested) {
            unplugRequested = 0;
            log_.write(now, "unplug");
            // Pulling the cable while the device is already away cancels a timed return: it now
            // stays away until a replug.
            if (device_)
                vanish(Never);
            else
                backAtUs_ = Never;
        }
        if (replugRequested) {
            replugRequested = 0;
            if (!device_)
                backAtUs_ = now;
        }
    }

    void writeDueReplies(std::int64_t now) {
        // Testing the front is enough: the delay is the same for all replies, so the queue is also
        // in order of due time.
        while (device_ && !replies_.empty() && replies_.front().dueUs <= now) {
            const std::string& bytes = replies_.front().bytes;
            const ssize_t written = ::write(device_->masterFd(), bytes.data(), bytes.size());
            // A short or failed write is not tried again; the whole reply is logged as dropped.
            // The entry leaves the queue after the logging, because bytes refers into it.
            log_.write(monotonicUs(),
                       (written == static_cast<ssize_t>(bytes.size()) ? "tx " : "dropped ") +
                           sim::HexText(bytes));
            replies_.pop_front();
        }
    }

    // The earliest pending event decides, with one second as the upper limit. A reply due in 40000
    // us gives 0 s and 40000000 ns.
    timespec untilNextWake(std::int64_t now) const {
        std::int64_t wake = now + 1'000'000;
        if (const auto action = unit_.NextActionUs())
            wake = std::min(wake, *action);
        if (deadlineUs_)
            wake = std::min(wake, *deadlineUs_);
        if (!replies_.empty())
            wake = std::min(wake, replies_.front().dueUs);
        if (!device_)
            wake = std::min(wake, backAtUs_);
        // An event already due gives a zero wait; ppoll would refuse a negative one.
        const std::int64_t waitUs = std::max<std::int64_t>(0, wake - now);
        return timespec{static_cast<time_t>(waitUs / 1'000'000),
                        static_cast<long>(waitUs % 1'000'000) * 1000};
    }

    void readCommands() {
        char buffer[4096];
        const ssize_t count = read(device_->masterFd(), buffer, sizeof buffer);
        if (count <= 0)
            return;
        const std::int64_t now = monotonicUs();
        handle(unit_.Receive(std::string_view(buffer, static_cast<std::size_t>(count)), now), now);
    }

    // Takes the output of both Advance() and Receive(). The order matters: with no delay the
    // replies go out before a vanish in the same output, while those not yet due are dropped by
    // it.
    void handle(const sim::UnitOutput& out, std::int64_t now) {
        if (out.empty())
            return;
        for (const std::string& event : out.events)
            log_.write(now, event);
        const auto delayUs = static_cast<std::int64_t>(options_.replyDelayMs * 1000.0);
        for (const std::string& bytes : out.writes)
            replies_.push_back({now + delayUs, bytes});
        writeDueReplies(now);
        // While the device is away a further vanish can extend the absence but not shorten it, and
        // Never stays Never.
        if (out.vanishMs && device_)
            vanish(*out.vanishMs);
        else if (out.vanishMs)
            backAtUs_ = std::max(backAtUs_, now + *out.vanishMs * 1000);
    }

    sim::Options options_;
    EventLog log_;
    sim::ControlUnit unit_;
    std::unique_ptr<sim::DeviceLink> link_;
    std::unique_ptr<sim::PtyDevice> device_;
    struct PendingReply {
        std::int64_t dueUs;
        std::string bytes;
    };
    std::deque<PendingReply> replies_; // in the order the unit answered
    std::int64_t backAtUs_ = 0;
    std::optional<std::int64_t> deadlineUs_;
};

sim::Script loadScript(const std::string& path) {
    if (path == "-")
        return sim::ParseScript(std::cin);
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read script " + path);
    return sim::ParseScript(in);
}

void installSignalHandlers() {
    // Stop and plug signals are only let through while waiting, so none is
    // lost between checking the flags and going to sleep.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2})
        sigaddset(&stopSignals, signal);
    // Blocked before the handlers are installed, so a signal during the setup stays pending until
    // the first ppoll.
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
    action.sa_handler = requestPlug;
    for (const int signal : {SIGUSR1, SIGUSR2})
        sigaction(signal, &action, nullptr);
    // Writing to a pipe whose reader has gone then fails with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace

int main(int argc, char** argv) {
    try {
        sim::Options options = sim::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
        if (options.help) {
            std::cout << sim::UsageText();
            return 0;
        }
        if (options.version) {
            std::cout << "ovalis-sim " OVALIS_VERSION "\n";
            return 0;
        }
        if (options.scriptPath) {
            options.unit.script = loadScript(*options.scriptPath);
            // A script brings its own traffic, so the preset cars go unless they were asked for on
            // the command line.
            if (!options.carsGiven)
                options.unit.cars.clear();
        }
        // Vanishes from the options join the script's timed entries. The sort is stable: at equal
        // times the script's entry stays ahead of the option's.
        auto& timed = options.unit.script.timed;
        timed.insert(timed.end(), options.vanishes.begin(), options.vanishes.end());
        std::stable_sort(timed.begin(), timed.end(),
                         [](const auto& a, const auto& b) { return a.atMs < b.atMs; });

        // Comes after the script is loaded, so an interrupt while it is read from standard input
        // still ends the program. A later stop lets run() return, and the destructors then remove
        // the link.
        installSignalHandlers();
        Simulator simulator(std::move(options));
        simulator.run();
        return 0;
    } catch (const sim::OptionError& error) {
        std::cerr << "ovalis-sim: " << error.what() << '\n';
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "ovalis-sim: " << error.what() << '\n';
        return 1;
    }
}
