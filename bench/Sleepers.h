// Sleeping processes of our own, to measure what grows with the number of
// processes running: each holds a few files open (as an idle process does)
// and none of ours. They end with the object, and with the benchmark if it
// dies first.
#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

class Sleepers {
public:
    explicit Sleepers(int count, int openFiles = 5) {
        children_.reserve(size_t(count));
        for (int i = 0; i < count; ++i) {
            const pid_t child = ::fork();
            if (child == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                ::close_range(3, ~0U, 0);
                for (int f = 0; f < openFiles; ++f)
                    (void)::open("/dev/null", O_RDONLY);
                for (;;)
                    ::pause();
            }
            if (child > 0)
                children_.push_back(child);
        }
    }
    ~Sleepers() {
        for (pid_t child : children_)
            ::kill(child, SIGKILL);
        for (pid_t child : children_)
            ::waitpid(child, nullptr, 0);
    }
    Sleepers(const Sleepers&) = delete;
    Sleepers& operator=(const Sleepers&) = delete;

    int started() const { return int(children_.size()); }

private:
    std::vector<pid_t> children_;
};

// The processes running on the machine, as /proc lists them.
inline int processesRunning() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        count += !name.empty() && std::all_of(name.begin(), name.end(), ::isdigit);
    }
    return count;
}
