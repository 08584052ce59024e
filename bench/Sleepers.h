// Sleeping processes of our own, to measure what grows with the number of
// processes running: each holds a few files open (as an idle process does)
// and none of ours. They end with the object, and with the benchmark if it
// dies first.
#pragma once

#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

class Sleepers {
public:
    explicit Sleepers(int count, int openFiles = 5) {
        m_children.reserve(size_t(count));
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
                m_children.push_back(child);
        }
    }
    ~Sleepers() {
        for (pid_t child : m_children)
            ::kill(child, SIGKILL);
        for (pid_t child : m_children)
            ::waitpid(child, nullptr, 0);
    }
    Sleepers(const Sleepers&) = delete;
    Sleepers& operator=(const Sleepers&) = delete;

    int started() const { return int(m_children.size()); }

private:
    std::vector<pid_t> m_children;
};
