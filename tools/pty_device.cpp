/*
 * Creates the pseudo-terminal that plays the serial line and keeps a symbolic link pointing at it.
 * The constructor opens the master, unlocks the slave and keeps a slave handle of its own, through
 * which the line is set raw and unread replies are taken back. The two classes do not know each
 * other: the caller hands slavePath() to pointTo(), and removes the link before the device goes.
 */
#include "pty_device.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <stdexcept>
#include <stdlib.h>
#include <sys/stat.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {

[[noreturn]] void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// No echo, no line editing, no translation: the timer must see exactly the
// unit's bytes even before it configures the port itself.
void makeRaw(int fd) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0)
        throwErrno("tcgetattr");
    cfmakeraw(&settings);
    cfsetispeed(&settings, B19200);
    cfsetospeed(&settings, B19200);
    // CLOCAL ignores the modem lines. VMIN 1 with VTIME 0 makes a blocking read wait for at least
    // one byte, without a timeout.
    settings.c_cflag |= CSTOPB | CLOCAL | CREAD;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &settings) != 0)
        throwErrno("tcsetattr");
}

} // namespace

PtyDevice::PtyDevice() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0)
        throwErrno("posix_openpt");
    try {
        if (grantpt(master_) != 0)
            throwErrno("grantpt");
        if (unlockpt(master_) != 0)
            throwErrno("unlockpt");
        char name[PATH_MAX];
        if (ptsname_r(master_, name, sizeof name) != 0)
            throwErrno("ptsname_r");
        slavePath_ = name;
        slaveKeeper_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slaveKeeper_ < 0)
            throwErrno("open " + slavePath_);
        makeRaw(slaveKeeper_);
        // Replies must never block the simulator; a full line drops them.
        const int flags = fcntl(master_, F_GETFL);
        if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0)
            throwErrno("fcntl");
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the handles are
        // closed here.
        if (slaveKeeper_ >= 0)
            close(slaveKeeper_);
        close(master_);
        throw;
    }
}

std::string PtyDevice::takeUnread() {
    // The keeper shares the slave's input queue with the timer's handle.
    const int flags = fcntl(slaveKeeper_, F_GETFL);
    // Without O_NONBLOCK the loop below would hang once the queue is empty instead of ending on a
    // failed read.
    if (flags < 0 || fcntl(slaveKeeper_, F_SETFL, flags | O_NONBLOCK) != 0)
        return {};
    std::string unread;
    char buffer[4096];
    for (ssize_t count; (count = read(slaveKeeper_, buffer, sizeof buffer)) > 0;)
        unread.append(buffer, static_cast<std::size_t>(count));
    return unread;
}

PtyDevice::~PtyDevice() {
    close(slaveKeeper_);
    close(master_);
}

DeviceLink::DeviceLink(std::string path) : path_(std::move(path)) {}

DeviceLink::~DeviceLink() {
    remove();
}

void DeviceLink::pointTo(const std::string& target) {
    struct stat existing {};
    if (lstat(path_.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode))
        throw std::runtime_error(path_ + " exists and is not a symbolic link; not replacing it");
    // The temporary link lies in the same directory, so rename() stays within one file system and
    // swaps the path in one step. A leftover of the same name would make symlink() fail, hence the
    // unlink first.
    const std::string temporary = path_ + "." + std::to_string(getpid()) + ".tmp";
    unlink(temporary.c_str());
    if (symlink(target.c_str(), temporary.c_str()) != 0)
        throwErrno("symlink " + temporary);
    if (rename(temporary.c_str(), path_.c_str()) != 0) {
        // unlink() may change errno, and the exception should carry the reason rename() failed.
        const int error = errno;
        unlink(temporary.c_str());
        errno = error;
        throwErrno("rename to " + path_);
    }
    // Set only after the rename succeeded: after a failure remove() still compares with the
    // previous target.
    target_ = target;
}

void DeviceLink::remove() {
    // An empty target means no link of ours is up, so a second call, such as the destructor's,
    // does nothing.
    if (target_.empty())
        return;
    char current[PATH_MAX];
    const ssize_t length = readlink(path_.c_str(), current, sizeof current - 1);
    // Someone else may have taken the path over since; leave theirs alone.
    if (length >= 0 && std::string(current, static_cast<std::size_t>(length)) == target_)
        unlink(path_.c_str());
    target_.clear();
}

} // namespace sim
