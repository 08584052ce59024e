// Another program on the same machine, as far as device locks go: a forked
// child that takes flock() on a device. The child only makes system calls, so
// forking a process that runs Qt is safe.
#pragma once

#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace other_process {

// Opens the device and tries an exclusive lock without waiting.
inline bool childCanLock(const char* path) {
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
    return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

// Whether another process could take the device right now.
inline bool canLock(const std::string& path) {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(childCanLock(path.c_str()) ? 0 : 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Another process that holds the device locked for the holder's lifetime.
class LockHolder {
public:
    explicit LockHolder(const std::string& path) {
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            return;
        m_child = ::fork();
        if (m_child == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            const char locked = childCanLock(path.c_str()) ? 1 : 0;
            // A (void) cast does not quiet GCC's unused-result warning of
            // the checked (fortified) libc calls.
            [[maybe_unused]] const ssize_t sent = ::write(ready[1], &locked, 1);
            char ignored;
            // Returns when the parent lets go.
            [[maybe_unused]] const ssize_t got = ::read(release[0], &ignored, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_release = release[1];
        char locked = 0;
        m_locked = ::read(ready[0], &locked, 1) == 1 && locked == 1;
        ::close(ready[0]);
    }
    ~LockHolder() { release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool locked() const { return m_locked; }

    void release() {
        if (m_child <= 0)
            return;
        ::close(m_release);
        ::waitpid(m_child, nullptr, 0);
        m_child = -1;
    }

private:
    pid_t m_child = -1;
    int m_release = -1;
    bool m_locked = false;
};

} // namespace other_process
