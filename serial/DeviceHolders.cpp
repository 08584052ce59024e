#include "DeviceHolders.h"

#include <algorithm>

#if defined(__linux__)
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#endif

namespace device_holders {

#if defined(__linux__)

namespace {

// Pseudo-terminal slaves have majors 136 to 143; /dev/ptmx is 5:2.
constexpr unsigned PtySlaveFirstMajor = 136;
constexpr unsigned PtySlaveLastMajor = 143;
constexpr unsigned PtmxMajor = 5;
constexpr unsigned PtmxMinor = 2;

bool isPid(const char* name) {
    if (*name == '\0')
        return false;
    for (const char* c = name; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
    }
    return true;
}

// The pseudo-terminal number of a slave device, -1 for any other device.
long ptyIndex(dev_t device) {
    const unsigned slaveMajor = major(device);
    if (slaveMajor < PtySlaveFirstMajor || slaveMajor > PtySlaveLastMajor)
        return -1;
    return long((slaveMajor - PtySlaveFirstMajor) * 256 + minor(device));
}

// The pseudo-terminal a master descriptor of the process serves, -1 if none.
long ptyIndexOfMaster(int processDir, const char* fd) {
    char path[16 + sizeof(dirent::d_name)];
    std::snprintf(path, sizeof path, "fdinfo/%s", fd);
    const int info = ::openat(processDir, path, O_RDONLY | O_CLOEXEC);
    if (info < 0)
        return -1;
    char text[512];
    const ssize_t size = ::read(info, text, sizeof text - 1);
    ::close(info);
    if (size <= 0)
        return -1;
    text[size] = '\0';
    const char* field = std::strstr(text, "tty-index:");
    return field ? std::strtol(field + std::strlen("tty-index:"), nullptr, 10) : -1;
}

struct OpenDevice {
    dev_t number;
    dev_t filesystem;
};

// The character devices one process has open, without the terminals it is
// the far end of. A process whose files we may not read, or that ended
// meanwhile, has none.
void addDevicesOf(int procDir, const char* pid, std::vector<OpenDevice>& devices,
                  std::vector<long>& masters) {
    devices.clear();
    masters.clear();
    const int processDir = ::openat(procDir, pid, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (processDir < 0)
        return;
    const int fdDir = ::openat(processDir, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* fds = fdDir >= 0 ? ::fdopendir(fdDir) : nullptr;
    if (fds) {
        while (const dirent* entry = ::readdir(fds)) {
            struct stat info {};
            if (entry->d_name[0] == '.' || ::fstatat(fdDir, entry->d_name, &info, 0) != 0 ||
                !S_ISCHR(info.st_mode))
                continue;
            if (major(info.st_rdev) == PtmxMajor && minor(info.st_rdev) == PtmxMinor)
                masters.push_back(ptyIndexOfMaster(processDir, entry->d_name));
            else
                devices.push_back({info.st_rdev, info.st_dev});
        }
        ::closedir(fds); // closes fdDir
    } else if (fdDir >= 0) {
        ::close(fdDir);
    }
    ::close(processDir);
}

} // namespace

Survey Survey::take() {
    Survey survey;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return survey;
    char self[24];
    std::snprintf(self, sizeof self, "%ld", long(::getpid()));
    std::vector<OpenDevice> devices;
    std::vector<long> masters;
    while (const dirent* entry = ::readdir(proc)) {
        if (!isPid(entry->d_name) || std::strcmp(entry->d_name, self) == 0)
            continue;
        addDevicesOf(::dirfd(proc), entry->d_name, devices, masters);
        for (const OpenDevice& device : devices) {
            const long pty = ptyIndex(device.number);
            if (pty >= 0 && std::find(masters.begin(), masters.end(), pty) != masters.end())
                continue; // the terminal's far end
            const Device held{device.number, pty >= 0 ? device.filesystem : 0};
            if (std::find(survey.m_held.begin(), survey.m_held.end(), held) == survey.m_held.end())
                survey.m_held.push_back(held);
        }
    }
    ::closedir(proc);
    return survey;
}

bool Survey::holds(const std::string& path) const {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode))
        return false;
    const Device device{info.st_rdev, ptyIndex(info.st_rdev) >= 0 ? info.st_dev : 0};
    return std::find(m_held.begin(), m_held.end(), device) != m_held.end();
}

#else

Survey Survey::take() {
    return {};
}

bool Survey::holds(const std::string&) const {
    return false;
}

#endif

} // namespace device_holders
