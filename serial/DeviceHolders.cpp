#include "DeviceHolders.h"

#include <algorithm>
#include <string_view>

#if defined(__linux__)
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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

// Mount points are written with blanks, tabs, newlines and backslashes as
// three-digit octal escapes.
std::string unescapeMountPoint(const char* text, size_t size) {
    std::string point;
    for (size_t i = 0; i < size; ++i) {
        if (text[i] == '\\' && i + 3 < size) {
            const char digits[4] = {text[i + 1], text[i + 2], text[i + 3], '\0'};
            char* end = nullptr;
            const long value = std::strtol(digits, &end, 8);
            if (end == digits + 3) {
                point += char(value);
                i += 3;
                continue;
            }
        }
        point += text[i];
    }
    return point;
}

// Which mounted file systems keep their files in memory, the only ones whose
// files the survey looks at: they answer at once, while a network or FUSE
// file system can block every look at one of its files for as long as its
// server does not answer. Device nodes live on devtmpfs (on tmpfs inside
// many containers) and pseudo-terminals on devpts.
class Mounts {
public:
    Mounts() {
        const int file = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        if (file < 0)
            return;
        std::string text;
        char chunk[8192];
        for (ssize_t got; (got = ::read(file, chunk, sizeof chunk)) > 0;)
            text.append(chunk, size_t(got));
        ::close(file);
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            addLine(std::string_view(text).substr(start, end - start));
            start = end + 1;
        }
    }

    // Whether the file at `path`, a name as /proc shows an open file,
    // lies on a file system held in memory: the one mounted last on the
    // longest mount point that leads to it.
    bool inMemory(const char* path) const {
        const size_t length = std::strlen(path);
        const Mount* best = nullptr;
        for (const Mount& mount : mounts_) {
            const std::string& point = mount.point;
            const bool under =
                point == "/" ||
                (length >= point.size() && std::memcmp(path, point.data(), point.size()) == 0 &&
                 (length == point.size() || path[point.size()] == '/'));
            if (under && (!best || point.size() >= best->point.size()))
                best = &mount;
        }
        return best && best->inMemory;
    }

private:
    // "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw": the
    // fifth field is the mount point, the first after " - " the type.
    void addLine(std::string_view line) {
        size_t field = 0;
        size_t pos = 0;
        std::string_view point;
        while (field < 4 && pos != std::string_view::npos) {
            pos = line.find(' ', pos);
            if (pos != std::string_view::npos)
                ++pos;
            ++field;
        }
        if (pos == std::string_view::npos)
            return;
        const size_t pointEnd = line.find(' ', pos);
        const size_t separator = line.find(" - ", pos);
        if (pointEnd == std::string_view::npos || separator == std::string_view::npos)
            return;
        point = line.substr(pos, pointEnd - pos);
        std::string_view type = line.substr(separator + 3);
        type = type.substr(0, type.find(' '));
        mounts_.push_back({unescapeMountPoint(point.data(), point.size()),
                           type == "devtmpfs" || type == "devpts" || type == "tmpfs"});
    }

    struct Mount {
        std::string point;
        bool inMemory;
    };
    std::vector<Mount> mounts_;
};

// What /proc/PID/fdinfo/FD says of one open file.
struct FdInfo {
    unsigned long flags = 0;
    long ttyIndex = -1; // the pseudo-terminal a master serves
};

FdInfo fdInfo(int procDir, const char* pid, int fd) {
    FdInfo info;
    char path[64];
    std::snprintf(path, sizeof path, "%s/fdinfo/%d", pid, fd);
    const int file = ::openat(procDir, path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return info;
    char text[512];
    const ssize_t size = ::read(file, text, sizeof text - 1);
    ::close(file);
    if (size <= 0)
        return info;
    text[size] = '\0';
    if (const char* field = std::strstr(text, "flags:"))
        info.flags = std::strtoul(field + std::strlen("flags:"), nullptr, 8);
    if (const char* field = std::strstr(text, "tty-index:"))
        info.ttyIndex = std::strtol(field + std::strlen("tty-index:"), nullptr, 10);
    return info;
}

// Processor time of the calling thread. A step's budget is counted in it:
// on a loaded machine the wall time of a step also holds the time other
// programs ran, which no step can avoid, and a survey counted in wall time
// would then need ever more steps for the same work.
std::chrono::nanoseconds threadTime() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

struct Held {
    dev_t number;
    dev_t filesystem; // only for pseudo-terminals, 0 otherwise
    long pid;         // the first process found holding it
    bool sameDevice(const Held& other) const {
        return number == other.number && filesystem == other.filesystem;
    }
};

bool contains(const std::vector<Held>& held, const Held& device) {
    return std::any_of(held.begin(), held.end(),
                       [&](const Held& h) { return h.sameDevice(device); });
}

// The device `path` leads to, as the survey keys it; false when it is no
// character device.
bool deviceAt(const std::string& path, Held* device) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode))
        return false;
    *device = {info.st_rdev, ptyIndex(info.st_rdev) >= 0 ? info.st_dev : 0, -1};
    return true;
}

struct OpenDevice {
    dev_t number;
    dev_t filesystem;
    int fd;
};

// Adds the character devices one process has open to `held`, without the
// terminals it is the far end of and without O_PATH descriptors. A process
// whose files we may not read, or that ended meanwhile, adds none.
void surveyProcess(int procDir, const char* pid, const Mounts& mounts, std::vector<Held>& held,
                   std::vector<OpenDevice>& devices, std::vector<long>& masters) {
    devices.clear();
    masters.clear();
    // Every system call here is paid once per process of the machine.
    char fdPath[40];
    std::snprintf(fdPath, sizeof fdPath, "%s/fd", pid);
    const int fdDir = ::openat(procDir, fdPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* fds = fdDir >= 0 ? ::fdopendir(fdDir) : nullptr;
    if (!fds) {
        if (fdDir >= 0)
            ::close(fdDir);
        return;
    }
    while (const dirent* entry = ::readdir(fds)) {
        if (entry->d_name[0] == '.')
            continue;
        // The name comes from the kernel's own record of the file; reading
        // it asks nothing of the file system the file lies on.
        char target[PATH_MAX];
        const ssize_t size = ::readlinkat(fdDir, entry->d_name, target, sizeof target - 1);
        if (size <= 0 || target[0] != '/') // sockets, pipes, anonymous files
            continue;
        target[size] = '\0';
        if (!mounts.inMemory(target))
            continue;
        struct stat info {};
        if (::fstatat(fdDir, entry->d_name, &info, 0) != 0 || !S_ISCHR(info.st_mode))
            continue;
        const int fd = std::atoi(entry->d_name);
        if (major(info.st_rdev) == PtmxMajor && minor(info.st_rdev) == PtmxMinor)
            masters.push_back(fdInfo(procDir, pid, fd).ttyIndex);
        else
            devices.push_back({info.st_rdev, info.st_dev, fd});
    }
    ::closedir(fds); // closes fdDir
    for (const OpenDevice& device : devices) {
        const long pty = ptyIndex(device.number);
        const Held key{device.number, pty >= 0 ? device.filesystem : 0, std::atol(pid)};
        if (contains(held, key))
            continue;
        if (pty >= 0 && std::find(masters.begin(), masters.end(), pty) != masters.end())
            continue; // the terminal's far end
        // A path-only descriptor can neither read nor write the device.
        if (fdInfo(procDir, pid, device.fd).flags & O_PATH)
            continue;
        held.push_back(key);
    }
}

} // namespace

struct SurveyInSteps::Walk {
    Walk() : proc(::opendir("/proc")) { std::snprintf(self, sizeof self, "%ld", long(::getpid())); }
    ~Walk() {
        if (proc)
            ::closedir(proc);
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    DIR* proc;
    char self[24];
    Mounts mounts;
    std::vector<Held> held;
    std::vector<OpenDevice> devices;
    std::vector<long> masters;
};

SurveyInSteps::SurveyInSteps(ProcessorClock spent)
    : walk_(std::make_unique<Walk>()), spent_(spent ? std::move(spent) : threadTime) {}

SurveyInSteps::~SurveyInSteps() = default;

bool SurveyInSteps::advance(std::chrono::microseconds budget) {
    if (!walk_)
        return true;
    const auto deadline = spent_() + budget;
    Walk& walk = *walk_;
    // Reading /proc on from where the last step stopped is safe: its
    // entries come in process number order and the position is a number.
    while (walk.proc) {
        const dirent* entry = ::readdir(walk.proc);
        if (!entry)
            break;
        if (!isPid(entry->d_name) || std::strcmp(entry->d_name, walk.self) == 0)
            continue;
        surveyProcess(::dirfd(walk.proc), entry->d_name, walk.mounts, walk.held, walk.devices,
                      walk.masters);
        if (spent_() >= deadline)
            return false;
    }
    for (const Held& device : walk.held)
        survey_.held_.push_back({device.number, device.filesystem, device.pid});
    walk_.reset();
    return true;
}

long Survey::holderOf(const std::string& path) const {
    Held device{};
    if (!deviceAt(path, &device))
        return -1;
    for (const Device& held : held_) {
        if (held.number == device.number && held.filesystem == device.filesystem)
            return held.pid;
    }
    return -1;
}

bool stillOpenIn(long pid, const std::string& path) {
    Held device{};
    if (pid <= 0 || pid == long(::getpid()) || !deviceAt(path, &device))
        return false;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return false;
    char name[24];
    std::snprintf(name, sizeof name, "%ld", pid);
    std::vector<Held> held;
    std::vector<OpenDevice> devices;
    std::vector<long> masters;
    surveyProcess(::dirfd(proc), name, Mounts(), held, devices, masters);
    ::closedir(proc);
    return contains(held, device);
}

#else

struct SurveyInSteps::Walk {};

SurveyInSteps::SurveyInSteps(ProcessorClock spent) : spent_(std::move(spent)) {}

SurveyInSteps::~SurveyInSteps() = default;

bool SurveyInSteps::advance(std::chrono::microseconds) {
    return true;
}

long Survey::holderOf(const std::string&) const {
    return -1;
}

bool stillOpenIn(long, const std::string&) {
    return false;
}

#endif

Survey Survey::take() {
    SurveyInSteps steps;
    while (!steps.advance(std::chrono::hours(1))) {
    }
    return steps.survey();
}

RetakeCheck::RetakeCheck(std::function<Clock::time_point()> now, std::chrono::microseconds budget)
    : now_(std::move(now)), budget_(budget) {}

RetakeCheck::Answer RetakeCheck::ask(const std::string& path) {
    if (holder_ > 0 && now_() - foundHeldAt_ < HeldFor && stillOpenIn(holder_, path))
        return Answer::Held;
    holder_ = -1;
    if (!running_)
        running_ = std::make_unique<SurveyInSteps>();
    if (!running_->advance(budget_))
        return Answer::NotKnownYet;
    const std::unique_ptr<SurveyInSteps> done = std::move(running_);
    holder_ = done->survey().holderOf(path);
    if (holder_ <= 0)
        return Answer::Free;
    foundHeldAt_ = now_();
    return Answer::Held;
}

} // namespace device_holders
