// Start-up time: from the moment a process is started to the moment its
// window is shown, for Ovalis (startup_ovalis, start-up scan included), for
// the smallest Qt window (startup_minimal) and for the smallest window that
// draws text (startup_minimal_text), started in turn so all see the same
// machine state.
//
//   bench_startup [--runs N]      N starts of each, default 30
//
// Both programs live next to this one. They run in a fresh temporary folder,
// so Ovalis finds no session file on its first start and its own one after
// that, as a user's second start would; one unmeasured start of each comes
// first.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

long long monotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

struct Start {
    double shownMs = -1; // process start to window shown
    double exitMs = -1;  // process start to process end
};

// Starts the program with its stdout on a pipe and reads the moment it
// reports its window shown. Its messages go to /dev/null unless `verbose`.
bool startOnce(const std::string& program, Start& start, bool verbose = false) {
    int out[2];
    if (::pipe(out) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    if (!verbose)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};

    pid_t child = 0;
    const long long started = monotonicNs();
    const int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return false;
    }
    std::string output;
    char chunk[256];
    for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;)
        output.append(chunk, std::size_t(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    const long long ended = monotonicNs();

    const auto at = output.find("shown_ns ");
    if (at == std::string::npos || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    const long long shown = std::atoll(output.c_str() + at + 9);
    start.shownMs = double(shown - started) / 1e6;
    start.exitMs = double(ended - started) / 1e6;
    return true;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string besideThisProgram(const char* name) {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

} // namespace

int main(int argc, char** argv) {
    int runs = 30;
    if (argc == 3 && std::strcmp(argv[1], "--runs") == 0)
        runs = std::atoi(argv[2]);
    else if (argc != 1) {
        std::fprintf(stderr, "usage: %s [--runs N]\n", argv[0]);
        return 2;
    }
    if (runs < 1)
        return 2;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::string programs[] = {besideThisProgram("startup_ovalis"),
                                    besideThisProgram("startup_minimal"),
                                    besideThisProgram("startup_minimal_text")};
    constexpr int Kinds = 3;

    char folderTemplate[] = "/tmp/ovalis-startup-XXXXXX";
    if (!::mkdtemp(folderTemplate) || ::chdir(folderTemplate) != 0) {
        std::perror("temporary folder");
        return 1;
    }

    Start start;
    for (const std::string& program : programs) {
        if (!startOnce(program, start, true)) {
            std::fprintf(stderr, "%s failed; is it built?\n", program.c_str());
            return 1;
        }
    }
    std::vector<double> shown[Kinds], exited[Kinds];
    for (int run = 0; run < runs; ++run) {
        // Each run starts with another program, so none always comes first.
        for (int turn = 0; turn < Kinds; ++turn) {
            const int kind = (run + turn) % Kinds;
            if (!startOnce(programs[kind], start)) {
                std::fprintf(stderr, "start %d of %s failed\n", run, programs[kind].c_str());
                return 1;
            }
            shown[kind].push_back(start.shownMs);
            exited[kind].push_back(start.exitMs);
        }
    }
    std::filesystem::remove_all(folderTemplate);

    const char* names[Kinds] = {"ovalis", "minimal", "minimal_text"};
    std::printf("runs_each              %d (in turn)\n", runs);
    for (int kind = 0; kind < Kinds; ++kind) {
        std::printf("%-22s %.1f   (median ms, process start to window shown; min %.1f, max "
                    "%.1f)\n",
                    (std::string(names[kind]) + "_shown_ms").c_str(), median(shown[kind]),
                    *std::min_element(shown[kind].begin(), shown[kind].end()),
                    *std::max_element(shown[kind].begin(), shown[kind].end()));
    }
    for (int kind = 0; kind < Kinds; ++kind)
        std::printf("%-22s %.1f   (median ms, process start to process end)\n",
                    (std::string(names[kind]) + "_exit_ms").c_str(), median(exited[kind]));
    std::printf("ratio_to_minimal       %.2f\n", median(shown[0]) / median(shown[1]));
    std::printf("ratio_to_minimal_text  %.2f\n", median(shown[0]) / median(shown[2]));
    return 0;
}
