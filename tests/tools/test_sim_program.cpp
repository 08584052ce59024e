// ovalis-sim as the timer meets it: a child process, a pseudo-terminal behind
// a link, opened, configured and closed like a serial port.
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

// POSIX leaves it to the program to declare environ. It is handed to posix_spawn below, so the
// simulator runs with the environment of the test itself.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Owns the child process and the read end of a pipe on its standard output. While pid_ is positive
// the child still has to be killed and reaped, which the destructor does, so a test that leaves
// early on a failed assertion leaves no simulator running.
class SimProcess {
public:
    explicit SimProcess(const std::vector<std::string>& args) {
        int out[2];
        if (pipe(out) != 0)
            throw std::runtime_error("pipe");
        std::vector<std::string> all = {OVALIS_SIM_PATH};
        all.insert(all.end(), args.begin(), args.end());
        // The pointers lead into the strings of `all`, so `all` must neither grow nor go away
        // before posix_spawn has returned.
        std::vector<char*> argv;
        for (std::string& arg : all)
            argv.push_back(arg.data());
        // The argument list carries no length; the null pointer marks its end.
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The pipe's write end becomes the child's standard output, which is what readLine() gets
        // to see. The child has no use for the read end.
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const int error = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent must drop its own copy of the write end: as long as it held one, read() would
        // not report end of file after the child ended.
        close(out[1]);
        stdout_ = out[0];
        if (error != 0)
            throw std::runtime_error("posix_spawn");
    }
    ~SimProcess() {
        if (pid_ > 0) {
            // SIGKILL cannot be caught or ignored, so the waitpid after it does not hang. The
            // simulator cannot tidy up its link this way; TearDown() removes that with the whole
            // directory.
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(stdout_);
    }

    // The next line the simulator printed, or "" when none came in time.
    std::string readLine(std::chrono::milliseconds limit = 3000ms) {
        // One deadline covers the whole call. Each poll gets only the time left, so a line that
        // trickles in piece by piece cannot stretch the wait.
        const auto deadline = Clock::now() + limit;
        // A read may bring half a line or several. With "a\nb" buffered, this call returns "a"
        // without reading and the next one waits for the rest of "b".
        while (buffered_.find('\n') == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd fd{stdout_, POLLIN, 0};
            if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0)
                return "";
            char chunk[256];
            const ssize_t count = read(stdout_, chunk, sizeof chunk);
            // A count of 0 means the child closed its output, usually by ending. An unfinished
            // line stays in buffered_ and is not returned.
            if (count <= 0)
                return "";
            buffered_.append(chunk, static_cast<std::size_t>(count));
        }
        const auto end = buffered_.find('\n');
        std::string line = buffered_.substr(0, end);
        buffered_.erase(0, end + 1);
        return line;
    }

    // With WNOHANG, waitpid returns 0 only for a child that exists and is still running.
    bool alive() { return pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == 0; }

    // Exit status after the process ended, -1 if it did not within the limit.
    int waitExit(std::chrono::milliseconds limit = 3000ms) {
        // waitpid has no timeout of its own, so it is asked again and again without blocking until
        // the limit is reached.
        if (!waitUntil([&] { return waitpid(pid_, &status_, WNOHANG) == pid_; }, limit))
            return -1;
        // The child is reaped and the system may give its number to another process; -1 keeps the
        // destructor from killing that one.
        pid_ = -1;
        // Death by a signal is reported as a shell does it: SIGTERM, number 15, gives 143. A test
        // that expects 0 thus also notices a simulator that died of the signal instead of handling
        // it.
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    }

    void signal(int number) { kill(pid_, number); }

private:
    pid_t pid_ = -1;
    int stdout_ = -1;
    int status_ = 0;
    std::string buffered_;
};

// Opens the device like a serial port: raw, 19200 8N2, input purged.
int openPort(const fs::path& path, bool configure = true) {
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test. With
    // O_NONBLOCK a read without data fails at once, so callers poll first.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 || !configure)
        return fd;
    termios settings{};
    tcgetattr(fd, &settings);
    // cfmakeraw sets eight data bits without parity; CSTOPB below adds the second stop bit, and
    // CLOCAL makes the port ignore modem control lines.
    cfmakeraw(&settings);
    cfsetspeed(&settings, B19200);
    settings.c_cflag |= CSTOPB | CLOCAL | CREAD;
    tcsetattr(fd, TCSANOW, &settings);
    // Drops replies that an earlier user of the device left unread, which would otherwise be taken
    // for the answer to the first poll.
    tcflush(fd, TCIOFLUSH);
    return fd;
}

// Returns void because ASSERT_EQ needs that. A failed or short write ends only this function; the
// calling test runs on, marked as failed.
void send(int fd, std::string_view bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Everything that arrives until the line has been quiet for a while.
std::string receive(int fd, std::chrono::milliseconds quiet = 200ms) {
    std::string got;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The quiet time starts anew with each chunk, so even a complete reply costs one full
        // quiet period. That wait is also what shows that nothing follows the expected reply. A
        // hang-up without data ends it too.
        if (poll(&p, 1, static_cast<int>(quiet.count())) <= 0 || !(p.revents & POLLIN))
            return got;
        char chunk[256];
        const ssize_t count = read(fd, chunk, sizeof chunk);
        if (count <= 0)
            return got;
        got.append(chunk, static_cast<std::size_t>(count));
    }
}

// The 17-character status reply, which the tests also expect when they pass no --status-length.
std::string status17() {
    return "?:????????000008$";
}

// Gives each test a directory of its own for link, log and script, so that tests cannot meet each
// other's devices or files.
class SimProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the name it chose over the X's, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/ovalis-sim-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        link_ = dir_ / "track";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Starts the simulator at link_ and checks it announced the device.
    std::unique_ptr<SimProcess> start(std::vector<std::string> args) {
        args.insert(args.begin(), {"--link", link_.string(), "--log", (dir_ / "log").string()});
        auto sim = std::make_unique<SimProcess>(args);
        // The simulator prints the device path as its first line. Waiting for it here means that
        // tests open the link only after the simulator has announced its device.
        const std::string device = sim->readLine();
        EXPECT_TRUE(device.rfind("/dev/pts/", 0) == 0) << device;
        EXPECT_EQ(fs::read_symlink(link_), device);
        return sim;
    }

    // Reads the log from the start on each call. The event may stand anywhere after a space, since
    // lines begin with a time, which callers parse with std::stoll.
    std::vector<std::string> logLines(const std::string& event) const {
        std::ifstream in(dir_ / "log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            if (line.find(" " + event) != std::string::npos)
                lines.push_back(line);
        return lines;
    }

    fs::path dir_;
    fs::path link_;
};

TEST_F(SimProgram, EachPollGetsExactlyOneReplyAndTheResetItsAcknowledgement) {
    for (const auto& [length, status] :
         {std::pair{"17", status17()}, std::pair{"19", std::string("?:????????00000008$")}}) {
        SCOPED_TRACE(length);
        auto sim = start({"--cars", "none", "--status-length", length});
        const int fd = openPort(link_);
        ASSERT_GE(fd, 0);
        for (int i = 0; i < 3; ++i) {
            send(fd, "\"?");
            EXPECT_EQ(receive(fd), status);
        }
        send(fd, "\"=");
        // Splits the reset into two writes 40 ms apart, so the simulator has to keep the half
        // command between reads.
        std::this_thread::sleep_for(40ms);
        send(fd, "1$");
        EXPECT_EQ(receive(fd), "=$");
        close(fd);

        // The far side's record of when each command came in.
        EXPECT_EQ(logLines("rx poll").size(), 3u);
        // Both passes of the loop use the same log path, so these counts also rely on each
        // simulator starting its log afresh.
        const auto first = logLines("rx reset-1");
        const auto second = logLines("rx reset-2 31");
        ASSERT_EQ(first.size(), 1u);
        ASSERT_EQ(second.size(), 1u);
        // Far-side times in microseconds; the gap itself is the sender's.
        EXPECT_GT(std::stoll(second[0]), std::stoll(first[0]));
        // Answers come no sooner than over a real line, so that a reader
        // looking right after its poll does not yet find the answer to it.
        const auto polls = logLines("rx poll");
        // Three status replies and the one "=$" make four "tx" lines, one more than there are
        // polls. The loop below pairs up only the polls.
        const auto replies = logLines("tx ");
        ASSERT_EQ(replies.size(), polls.size() + 1);
        // With 11 bits to a byte at 19200 baud, two bytes of poll and 17 of reply take about 10.9
        // ms, just above the 10'000 microseconds asked for here.
        for (std::size_t i = 0; i < polls.size(); ++i)
            EXPECT_GE(std::stoll(replies[i]) - std::stoll(polls[i]), 10'000);
        sim->signal(SIGTERM);
        EXPECT_EQ(sim->waitExit(), 0);
    }
}

TEST_F(SimProgram, ScriptModeSendsExactlyTheScriptedReplies) {
    std::ofstream(dir_ / "script") << "poll 1: telegram 1 123456 sensor 0\n"
                                      "poll 2: telegram 2 1000 + telegram 3 2000\n"
                                      "poll 3: split telegram 1 8000\n"
                                      "poll 5: raw 0D 0A 3F 11 13\n";
    auto sim = start({"--script", (dir_ / "script").string()});
    const int fd = openPort(link_);
    ASSERT_GE(fd, 0);
    // Computed by hand from the wire format.
    const std::vector<std::string> expected = {
        "?100102>0406$", "?20000308>1<$?30000700=18$", "?10000", "?10416$",
        "\r\n?\x11\x13", // no CR/LF translation, no XON/XOFF handling
        status17(),      // unscripted
    };
    // Entry i belongs to poll i + 1. Poll 4 has no script line because it brings the second half
    // of the telegram split at poll 3.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("poll " + std::to_string(i + 1));
        send(fd, "\"?");
        EXPECT_EQ(receive(fd), expected[i]);
    }
    close(fd);
    EXPECT_TRUE(sim->alive());
}

TEST_F(SimProgram, DeviceIsRawBeforeAnyoneConfiguresIt) {
    auto sim = start({"--cars", "none"});
    const int fd = openPort(link_, false);
    ASSERT_GE(fd, 0);
    termios settings{};
    ASSERT_EQ(tcgetattr(fd, &settings), 0);
    // ICANON would hold back input until a newline, which the commands and replies do not contain,
    // and ECHO would send the simulator its own replies as input.
    EXPECT_EQ(settings.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(settings.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
    EXPECT_EQ(settings.c_oflag & OPOST, 0u);
    send(fd, "\"?");
    EXPECT_EQ(receive(fd), status17());
    close(fd);
}

TEST_F(SimProgram, SurvivesOthersOpeningAndClosingTheDevice) {
    auto sim = start({"--cars", "none"});
    // As the start-up scan does, and a connect that is given up.
    for (int i = 0; i < 5; ++i) {
        // Even passes configure and purge, odd ones only open. Pass 3 leaves a reply unread and
        // pass 4 flushes it.
        const int fd = openPort(link_, i % 2 == 0);
        ASSERT_GE(fd, 0);
        if (i == 3) {
            // Closed before the reply is read; the next open purges it.
            send(fd, "\"?");
            pollfd answered{fd, POLLIN, 0};
            ASSERT_EQ(poll(&answered, 1, 2000), 1);
        }
        close(fd);
    }
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(sim->alive());
    const int fd = openPort(link_);
    ASSERT_GE(fd, 0);
    send(fd, "\"?");
    EXPECT_EQ(receive(fd), status17());
    close(fd);
    // One poll came from pass 3 and one from the check above; opening and closing must not look
    // like a command.
    EXPECT_EQ(logLines("rx poll").size(), 2u);
}

TEST_F(SimProgram, VanishesAndComesBackAtTheSameLink) {
    std::ofstream(dir_ / "script") << "poll 1: vanish 800\n"
                                      "poll 3: telegram 4 77\n";
    auto sim = start({"--script", (dir_ / "script").string()});
    // Kept now, because the link is gone by the time the old device is checked.
    const fs::path before = fs::read_symlink(link_);
    const int gone = openPort(link_);
    ASSERT_GE(gone, 0);
    send(gone, "\"?");
    // is_symlink looks at the link itself. exists() would follow it and also be false for a link
    // left dangling.
    EXPECT_TRUE(waitUntil([&] { return !fs::is_symlink(link_); }, 500ms));
    // The open port sees the line hang up, as with a pulled adapter.
    pollfd p{gone, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 500), 1);
    EXPECT_TRUE(p.revents & (POLLHUP | POLLERR));
    close(gone);
    EXPECT_FALSE(fs::exists(before));

    const std::string device = sim->readLine();
    EXPECT_TRUE(device.rfind("/dev/pts/", 0) == 0) << device;
    ASSERT_TRUE(fs::is_symlink(link_));
    EXPECT_EQ(fs::read_symlink(link_), device);
    const int back = openPort(link_);
    ASSERT_GE(back, 0);
    // The poll count runs on across the disappearance: this is poll 2, which has no script line,
    // and the next is poll 3 with its telegram.
    send(back, "\"?");
    EXPECT_EQ(receive(back), status17());
    send(back, "\"?");
    EXPECT_EQ(receive(back), "?4000000=416$");
    close(back);
}

TEST_F(SimProgram, UnpluggedBySignalTheUnitKeepsItsPassagesAndItsClock) {
    // A passage every 150 ms of car 2.
    auto sim = start({"--cars", "2:150:0"});
    const int gone = openPort(link_);
    ASSERT_GE(gone, 0);
    send(gone, "\"?");
    pollfd answered{gone, POLLIN, 0};
    ASSERT_EQ(poll(&answered, 1, 2000), 1) << "answered, but never read";
    sim->signal(SIGUSR1);
    EXPECT_TRUE(waitUntil([&] { return !fs::is_symlink(link_); }, 500ms));
    pollfd p{gone, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 500), 1);
    EXPECT_TRUE(p.revents & (POLLHUP | POLLERR)) << "the line hangs up";
    close(gone);
    ASSERT_EQ(logLines("undelivered ").size(), 1u) << "the unread answer is logged";

    std::this_thread::sleep_for(700ms);
    EXPECT_FALSE(fs::exists(link_)) << "unplugged until told otherwise";
    sim->signal(SIGUSR2);
    const std::string device = sim->readLine();
    ASSERT_TRUE(device.rfind("/dev/pts/", 0) == 0) << device;
    EXPECT_EQ(fs::read_symlink(link_), device);
    const int back = openPort(link_);
    ASSERT_GE(back, 0);

    // One kept passage a poll, oldest first, on the clock that ran on.
    const std::size_t produced = logLines("passage ").size();
    // One passage may have gone out with the unread answer, so five leave at least one for each of
    // the four polls below.
    ASSERT_GE(produced, 5u);
    std::vector<std::string> replies;
    for (int n = 0; n < 4; ++n) {
        send(back, "\"?");
        replies.push_back(receive(back, 100ms));
    }
    close(back);
    for (std::size_t n = 1; n < replies.size(); ++n) {
        ASSERT_EQ(replies[n].size(), 13u) << replies[n];
        EXPECT_EQ(replies[n][1], '2');
        EXPECT_LT(replies[n - 1], replies[n]) << "later passages later";
    }
    EXPECT_EQ(logLines("unplug").size(), 1u);
    // One line from the start and one from the return after SIGUSR2.
    EXPECT_EQ(logLines("device ").size(), 2u);
}

TEST_F(SimProgram, EndingRemovesTheLink) {
    // 0 stands for no signal; that pass ends through --exit-after. The port is still open each
    // time, so the simulator must not wait for its user to leave.
    for (const int stop : {SIGTERM, SIGINT, SIGHUP, 0}) {
        SCOPED_TRACE(stop);
        std::vector<std::string> args = {"--cars", "none"};
        if (stop == 0)
            args.insert(args.end(), {"--exit-after", "0.3"});
        auto sim = start(args);
        const int fd = openPort(link_);
        if (stop != 0)
            sim->signal(stop);
        EXPECT_EQ(sim->waitExit(), 0);
        EXPECT_FALSE(fs::is_symlink(link_));
        close(fd);
    }
}

TEST_F(SimProgram, RefusesToReplaceAFileAtTheLinkPath) {
    std::ofstream(link_) << "keep me";
    // start() would wait for a device line that must not come. Five seconds is longer than the
    // three of waitExit(), so a simulator that carried on would give -1 here.
    SimProcess sim({"--link", link_.string(), "--exit-after", "5"});
    EXPECT_EQ(sim.waitExit(), 1);
    std::ifstream in(link_);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "keep me");
}

} // namespace
