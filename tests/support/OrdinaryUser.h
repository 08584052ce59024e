// Runs a piece of a test as an ordinary user. The suites run as root, for
// whom permission bits stop nothing; what a racer without privileges meets
// is seen only from a child process that has given its privileges up.
#pragma once

#include <cerrno>
#include <functional>

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// The account "nobody" on Linux systems: owns no file of the test.
inline constexpr uid_t OrdinaryUserId = 65534;
inline constexpr gid_t OrdinaryGroupId = 65534;

// Only root can become another user; the callers skip otherwise.
inline bool canBecomeOrdinaryUser() {
    return ::geteuid() == 0;
}

// Exit codes of the child other than the body's own.
inline constexpr int CouldNotDropPrivileges = 120;
inline constexpr int BodyThrew = 121;

// Starts body in a forked child as uid and gid 65534 with no supplementary
// groups, beside the caller, and returns the child's id (-1 when it could
// not be made). The child inherits the mount namespace, so mounts made
// before the call are seen; it leaves by _exit with body's result, so
// nothing of the parent's (test framework, buffers) runs twice.
inline pid_t startAsOrdinaryUser(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        int code = CouldNotDropPrivileges;
        if (::setgroups(0, nullptr) == 0 &&
            ::setresgid(OrdinaryGroupId, OrdinaryGroupId, OrdinaryGroupId) == 0 &&
            ::setresuid(OrdinaryUserId, OrdinaryUserId, OrdinaryUserId) == 0) {
            try {
                code = body();
            } catch (...) {
                code = BodyThrew;
            }
        }
        ::_exit(code);
    }
    return child;
}

// The exit code of a child started as above, or -1 when it died of a
// signal (or there was none).
inline int waitForChild(pid_t child) {
    if (child < 0)
        return -1;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs body in a child as the ordinary user and returns the child's exit
// code (body's result), or -1 when the child died of a signal.
inline int asOrdinaryUser(const std::function<int()>& body) {
    return waitForChild(startAsOrdinaryUser(body));
}
