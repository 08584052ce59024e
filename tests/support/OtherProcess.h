// Another program on the same machine, as far as device access goes: a
// forked child that takes flock() on a device or opens it without a lock. The
// child only makes system calls, so forking a process that runs Qt is safe.
#pragma once

#include <algorithm>
#include <functional>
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

// Opens the device the way many terminal programs and scripts do: no lock,
// no exclusive mode.
inline bool childOpens(const char* path) {
    return ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK) >= 0;
}

// What a forked child does with the files it inherits from the test: a
// program started on its own has none of them, but the far end of a
// pseudo-terminal keeps the test's master.
enum class Inherited { Close, Keep };

// Another process that does `take` (which reports whether it worked) and
// keeps whatever it took until released or destroyed. `take` runs in the
// forked child, so it must only make system calls.
class Holder {
public:
    explicit Holder(const std::function<bool()>& take, Inherited inherited = Inherited::Close) {
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            return;
        child_ = ::fork();
        if (child_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            if (inherited == Inherited::Close)
                closeAllBut(ready[1], release[0]);
            const char took = take() ? 1 : 0;
            // A (void) cast does not quiet GCC's unused-result warning of
            // the checked (fortified) libc calls.
            [[maybe_unused]] const ssize_t sent = ::write(ready[1], &took, 1);
            char ignored;
            // Returns when the parent lets go.
            [[maybe_unused]] const ssize_t got = ::read(release[0], &ignored, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char took = 0;
        took_ = ::read(ready[0], &took, 1) == 1 && took == 1;
        ::close(ready[0]);
    }
    ~Holder() { release(); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    bool took() const { return took_; }
    // The child's process number; -1 once released.
    pid_t pid() const { return child_; }

    void release() {
        if (child_ <= 0)
            return;
        ::close(release_);
        ::waitpid(child_, nullptr, 0);
        child_ = -1;
    }

private:
    static void closeAllBut(int one, int other) {
        const unsigned low = unsigned(std::min(one, other));
        const unsigned high = unsigned(std::max(one, other));
        ::close_range(3, low - 1, 0);
        ::close_range(low + 1, high - 1, 0);
        ::close_range(high + 1, ~0U, 0);
    }

    pid_t child_ = -1;
    int release_ = -1;
    bool took_ = false;
};

// Another process that holds the device locked for the holder's lifetime.
class LockHolder : public Holder {
public:
    explicit LockHolder(const std::string& path)
        : Holder([&path] { return childCanLock(path.c_str()); }) {}
    bool locked() const { return took(); }
};

// Another process that has the device open, without any lock, for the
// holder's lifetime.
class OpenHolder : public Holder {
public:
    explicit OpenHolder(const std::string& path)
        : Holder([&path] { return childOpens(path.c_str()); }) {}
    bool opened() const { return took(); }
};

} // namespace other_process
