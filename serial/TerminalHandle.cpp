#include "serial/TerminalHandle.h"

#include <QtGlobal>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <cstdlib>
#include <fstream>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace terminal {

#ifdef Q_OS_UNIX

namespace {

// Rates whose termios speed can be read back and compared; others are
// taken on Qt's word.
bool standardSpeed(int baud, speed_t* out) {
    struct Rate {
        int baud;
        speed_t speed;
    };
    static constexpr Rate rates[] = {
        {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
        {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
        {230400, B230400}, {460800, B460800}, {921600, B921600},
    };
    for (const Rate& r : rates) {
        if (r.baud == baud) {
            *out = r.speed;
            return true;
        }
    }
    return false;
}

// The first line of a sysfs attribute; empty when there is none.
std::string attribute(const std::string& folder, const char* name) {
    std::ifstream in(folder + "/" + name);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string realPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return {};
    std::string result(resolved);
    std::free(resolved);
    return result;
}

// A device's own words end up in the window: no control characters, and no
// more than fits a status line.
std::string printable(std::string text) {
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    }
    if (text.size() > 128)
        text.resize(128);
    return text;
}

// Walks up from the terminal's sysfs entry to the first USB device: the
// adapter, and never the hub above it, since a root hub has a serial number
// of its own.
std::string usbSerial(const std::string& root, const std::string& number) {
    const std::string devices = realPath(root + "/sys/devices");
    std::string folder = realPath(root + "/sys/dev/char/" + number);
    if (devices.empty() || folder.empty())
        return {};
    while (folder.size() > devices.size() &&
           folder.compare(0, devices.size() + 1, devices + "/") == 0) {
        if (::access((folder + "/idVendor").c_str(), F_OK) == 0) {
            const std::string serial = attribute(folder, "serial");
            if (serial.empty())
                return {};
            return "USB " + attribute(folder, "idVendor") + ":" + attribute(folder, "idProduct") +
                   " Seriennummer " + serial;
        }
        folder.erase(folder.rfind('/'));
    }
    return {};
}

// udev's name for the device, which holds the adapter's make and model.
std::string byIdName(const std::string& root, dev_t device) {
    const std::string folder = root + "/dev/serial/by-id";
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return {};
    std::string first; // the same answer whatever order the folder lists in
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        struct stat info {};
        if (name.front() == '.' || ::stat((folder + "/" + name).c_str(), &info) != 0 ||
            !S_ISCHR(info.st_mode) || info.st_rdev != device)
            continue;
        if (first.empty() || name < first)
            first = name;
    }
    ::closedir(listing);
    return first.empty() ? first : "/dev/serial/by-id/" + first;
}

bool pseudoTerminal(dev_t device) {
    // The kernel's numbers for the slaves of /dev/ptmx.
    return major(device) >= 136 && major(device) <= 143;
}

} // namespace

bool isTerminalPath(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return true; // nothing to tell; Qt's error stands
    const bool terminal = ::isatty(fd);
    ::close(fd);
    return terminal;
}

bool lockExclusive(int handle) {
    return ::flock(handle, LOCK_EX | LOCK_NB) == 0;
}

int driverInputQueue(int handle) {
    int count = 0;
    if (::ioctl(handle, FIONREAD, &count) != 0)
        return -1;
    return count;
}

bool hungUp(int handle) {
    pollfd state{handle, POLLIN, 0};
    if (::poll(&state, 1, 0) < 0)
        return errno != EINTR;
    return (state.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 || driverInputQueue(handle) < 0;
}

bool pathLeadsTo(const QByteArray& path, int handle) {
    struct stat named {};
    struct stat open {};
    if (::stat(path.constData(), &named) != 0 || ::fstat(handle, &open) != 0)
        return false;
    return named.st_rdev == open.st_rdev && named.st_ino == open.st_ino &&
           named.st_dev == open.st_dev;
}

int makeRaw(int handle, bool softflow, bool hardflow) {
    termios line{};
    if (::tcgetattr(handle, &line) != 0)
        return errno;
    // Every byte passes unchanged both ways; line errors neither drop nor
    // mark bytes, and no byte is taken as a signal or an edit key.
    line.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR | IGNCR |
                              ICRNL | IXANY | IMAXBEL | IXON | IXOFF);
    if (softflow)
        line.c_iflag |= IXON | IXOFF;
    line.c_oflag &= ~tcflag_t(OPOST);
    line.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    line.c_cflag |= CREAD | CLOCAL;
    line.c_cflag &= ~tcflag_t(CRTSCTS);
    if (hardflow)
        line.c_cflag |= CRTSCTS;
    if (::tcsetattr(handle, TCSANOW, &line) != 0)
        return errno;
    return 0;
}

int readsBack(int handle, const LineSettings& wanted) {
    termios now{};
    if (::tcgetattr(handle, &now) != 0)
        return errno;
    const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    const char parity = char(wanted.parity & ~0x20); // upper case
    speed_t speed{};
    const bool matches = (now.c_cflag & CSIZE) == sizes[wanted.bits - 5] &&
                         bool(now.c_cflag & PARENB) == (parity != 'N') &&
                         (parity == 'N' || bool(now.c_cflag & PARODD) == (parity == 'O')) &&
                         bool(now.c_cflag & CSTOPB) == (wanted.stop == 2) &&
                         bool(now.c_cflag & CRTSCTS) == wanted.hardflow &&
                         bool(now.c_iflag & IXON) == wanted.softflow &&
                         bool(now.c_iflag & IXOFF) == wanted.softflow &&
                         (!standardSpeed(wanted.baud, &speed) ||
                          (::cfgetospeed(&now) == speed && ::cfgetispeed(&now) == speed));
    return matches ? 0 : EINVAL;
}

QString deviceIdentity(int handle, const QByteArray& systemRoot) {
    struct stat open {};
    if (::fstat(handle, &open) != 0)
        return {};
    std::string root = systemRoot.toStdString();
    while (!root.empty() && root.back() == '/')
        root.pop_back();
    const std::string number =
        std::to_string(major(open.st_rdev)) + ":" + std::to_string(minor(open.st_rdev));
    std::string identity = usbSerial(root, number);
    if (identity.empty())
        identity = byIdName(root, open.st_rdev);
    const std::string entry = root + "/sys/dev/char/" + number;
    // Pseudo-terminals have no entry in sysfs.
    if (identity.empty() && pseudoTerminal(open.st_rdev) && ::access(entry.c_str(), F_OK) != 0)
        identity = "Pseudoterminal";
    if (identity.empty()) {
        const std::string driver = realPath(entry + "/device/driver");
        identity = "Treiber " + (driver.empty() ? "?" : driver.substr(driver.rfind('/') + 1)) +
                   ", Gerät " + number;
    }
    return QString::fromStdString(printable(identity));
}

#else

bool isTerminalPath(const QByteArray&) {
    return true;
}
bool lockExclusive(int) {
    return true; // Windows opens a port exclusively by itself
}
int driverInputQueue(int) {
    return 0;
}
bool hungUp(int) {
    return false; // Qt reports a lost port through its errors
}
bool pathLeadsTo(const QByteArray&, int) {
    return true;
}
int makeRaw(int, bool, bool) {
    return 0;
}
int readsBack(int, const LineSettings&) {
    return 0;
}
QString deviceIdentity(int, const QByteArray&) {
    return {}; // every device is the one the name stands for
}

#endif

} // namespace terminal
