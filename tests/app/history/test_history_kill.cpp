// A writer killed with SIGKILL again and again: a hundred kills, five
// writers at a time on folders of their own, each killed between 1.1 and
// 1.9 s after its first passage. After each kill the file opens clean
// (PRAGMA integrity_check), holds no passage that was not handed over, and
// holds every passage handed over more than a second before the kill (with
// a quarter of a second for the commit itself and a loaded machine).
#include "HistoryFixture.h"

#include <csignal>
#include <random>
#include <set>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int Writers = 5;
constexpr int KillsPerWriter = 20;
// What a kill may cost: the batch's second, and the commit's own time.
constexpr milliseconds MayLose{1000 + 250};

// One child process and what it has reported in its current run. The folder outlives the runs;
// spawn() resets partial, handed and first, while the test sets run and killAfter before each
// start.
struct Writer {
    fs::path folder;
    pid_t pid = -1;
    // Read end of the child's stdout pipe; -1 means there is no child to poll, read or kill.
    int out = -1;
    int run = 0;
    // Bytes after the last newline, kept until a later read completes the line.
    std::string partial;
    std::vector<std::pair<std::int64_t, Clock::time_point>> handed; // unit time, when read
    std::optional<Clock::time_point> first;
    milliseconds killAfter{0};
};

// Starts the child with its stdout on a new pipe. On failure it returns false with both pipe ends
// closed and the writer's out untouched.
bool spawn(Writer& writer) {
    int pipeFds[2];
    // O_CLOEXEC keeps these descriptors out of the other writers' children; the duplicate made on
    // descriptor 1 does not carry the flag, so the child keeps its stdout.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    const std::string folder = writer.folder.string();
    const std::string run = std::to_string(writer.run);
    char* argv[] = {const_cast<char*>(OVALIS_HISTORY_CHILD), const_cast<char*>(folder.c_str()),
                    const_cast<char*>(run.c_str()), nullptr};
    // posix_spawn returns the error number itself. The strings behind argv are named locals so
    // that they live through this call.
    const int failed =
        ::posix_spawn(&writer.pid, OVALIS_HISTORY_CHILD, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (failed != 0) {
        ::close(pipeFds[0]);
        return false;
    }
    writer.out = pipeFds[0];
    writer.partial.clear();
    writer.handed.clear();
    writer.first.reset();
    return true;
}

// Takes one chunk from the pipe and records each whole line as a passage. With "3000001\n30000" it
// records 3000001 and leaves "30000" in partial.
void readFrom(Writer& writer) {
    char buffer[65536];
    const ssize_t n = ::read(writer.out, buffer, sizeof buffer);
    if (n <= 0)
        return;
    // All lines of a chunk share this time. It is never earlier than their writing, so a passage
    // can only look younger than it is and check() never demands one too soon.
    const Clock::time_point now = Clock::now();
    writer.partial.append(buffer, std::size_t(n));
    std::size_t start = 0;
    for (std::size_t end; (end = writer.partial.find('\n', start)) != std::string::npos;
         start = end + 1) {
        writer.handed.emplace_back(std::stoll(writer.partial.substr(start, end - start)), now);
        if (!writer.first)
            writer.first = now;
    }
    writer.partial.erase(0, start);
}

// What the file says after the kill; empty when everything holds.
std::string check(const Writer& writer, Clock::time_point killedAt) {
    FileLook look(writer.folder / history::DatabaseFileName);
    if (!look.opened())
        return "the file does not open";
    const std::string integrity = look.value(QStringLiteral("PRAGMA integrity_check"));
    if (integrity != "ok")
        return "integrity_check: " + integrity;
    // Each run has its own range of unit times: run 3 covers 3000001 to 3999999. This separates
    // its passages from those that earlier runs left in the same file.
    const std::int64_t base = std::int64_t(writer.run) * 1000000;
    std::set<std::int64_t> held;
    for (const std::string& unit :
         look.column(QStringLiteral("SELECT unit_ms FROM laps WHERE unit_ms > %1 AND unit_ms < %2")
                         .arg(base)
                         .arg(base + 1000000)))
        held.insert(std::stoll(unit));
    std::set<std::int64_t> handed;
    for (const auto& [unit, at] : writer.handed) {
        handed.insert(unit);
        // Only passages old enough must be there: with a kill at 1500 ms, one read at 200 ms must
        // be held (1450 < 1500), one read at 300 ms may be lost.
        if (at + MayLose < killedAt && !held.count(unit))
            return "passage " + std::to_string(unit) + " handed over " +
                   std::to_string(std::chrono::duration_cast<milliseconds>(killedAt - at).count()) +
                   " ms before the kill is missing (" + std::to_string(held.size()) + " of " +
                   std::to_string(writer.handed.size()) + " held)";
    }
    // The opposite direction: a row in this run's range that was never read from the pipe is an
    // error, whatever its age.
    for (const std::int64_t unit : held)
        if (!handed.count(unit))
            return "passage " + std::to_string(unit) + " was never handed over";
    return {};
}

} // namespace

TEST(HistoryKill, AHundredKillsLeaveAWholeFileWithEveryPassageButTheLastSecond) {
    TempFolder temp;
    // The fixed seed repeats the sequence of delays, though which writer draws which delay depends
    // on the order of the kills.
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> killAfter(1100, 1900);
    std::vector<Writer> writers(Writers);
    // Shared by all writers, so no run number is used twice.
    int nextRun = 1;
    for (int i = 0; i < Writers; ++i) {
        writers[std::size_t(i)].folder = temp.path() / ("races" + std::to_string(i));
        writers[std::size_t(i)].run = nextRun++;
        writers[std::size_t(i)].killAfter = milliseconds(killAfter(random));
        ASSERT_TRUE(spawn(writers[std::size_t(i)])) << "cannot start " << OVALIS_HISTORY_CHILD;
    }
    std::vector<int> kills(Writers, 0);
    int checked = 0;
    std::int64_t laps = 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(100);
    while (checked < Writers * KillsPerWriter) {
        ASSERT_LT(Clock::now(), deadline) << "the kills did not end within 100 s";
        std::vector<pollfd> fds;
        // Rebuilt each round in writer order, so that fds[i] belongs to writers[i]. Finished
        // writers stay in with -1, which poll() ignores.
        for (const Writer& writer : writers)
            fds.push_back({writer.out, POLLIN, 0});
        ::poll(fds.data(), fds.size(), 20);
        for (std::size_t i = 0; i < writers.size(); ++i) {
            Writer& writer = writers[i];
            if (writer.out < 0)
                continue;
            if (fds[i].revents & (POLLIN | POLLHUP))
                readFrom(writer);
            // The delay counts from the first passage read, so a slow start of the child does not
            // shorten its writing time.
            if (!writer.first || Clock::now() < *writer.first + writer.killAfter)
                continue;
            ::kill(writer.pid, SIGKILL);
            // Taken before waitpid(), so time spent waiting for the child to end does not age the
            // passages. Reaping it before check() means the file is opened only once its writer is
            // gone.
            const Clock::time_point killedAt = Clock::now();
            int status = 0;
            ::waitpid(writer.pid, &status, 0);
            // A child that exited by itself has a normal exit status and fails here, since its
            // file would say nothing about a kill.
            ASSERT_TRUE(WIFSIGNALED(status)) << "writer " << i << " ended before its kill";
            ::close(writer.out);
            writer.out = -1;
            const std::string problem = check(writer, killedAt);
            ASSERT_EQ(problem, "") << "writer " << i << ", kill " << kills[i] + 1;
            laps += std::int64_t(writer.handed.size());
            ++checked;
            // The next run starts on the same folder, so it must carry on from the file the kill
            // left. After the twentieth kill out stays -1 and the writer is skipped.
            if (++kills[i] < KillsPerWriter) {
                writer.run = nextRun++;
                writer.killAfter = milliseconds(killAfter(random));
                ASSERT_TRUE(spawn(writer));
            }
        }
    }
    std::printf("%d kills, %lld passages handed over\n", checked, static_cast<long long>(laps));
}

OVALIS_HISTORY_TEST_MAIN
