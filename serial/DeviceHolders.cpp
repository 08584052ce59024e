#include "serial/DeviceHolders.h"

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

// Pseudo-terminal slaves have majors 136 to 143.
constexpr unsigned PtySlaveFirstMajor = 136;
constexpr unsigned PtySlaveLastMajor = 143;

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

// The mounts of file systems that hold device nodes, the only ones whose
// files the survey counts: devtmpfs (tmpfs in many containers) for the
// adapters, devpts for pseudo-terminals. A mount is known by the number the
// kernel gives it, which /proc/PID/fdinfo names for every open file, so the
// survey never asks a file system about another process's file: a network
// or FUSE file system whose server does not answer would block the asker,
// and with it the window, in a sleep no signal ends. Mount numbers are
// unique across all mount namespaces; a file on a mount of another
// namespace (another container), or on one detached with `umount -l`, is
// not in our table and so never counted.
class DeviceMounts {
public:
    DeviceMounts() {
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

    // The file system (as st_dev gives it) of mount `id` if that is a device
    // file system; false otherwise.
    bool deviceFileSystem(long id, dev_t* filesystem) const {
        for (const Mount& mount : mounts_) {
            if (mount.id == id) {
                *filesystem = mount.filesystem;
                return true;
            }
        }
        return false;
    }

    // Whether `name`, as /proc shows an open file, could be a file on one of
    // the device mounts: the kernel writes the name of a file it can reach
    // from our root from there, so a file on one of our mounts has a name
    // under that mount's point. A name proves nothing more (a file of a
    // detached mount shows under any name its own tree gives it), but one
    // under none of these points is on none of these mounts, and saves
    // reading its fdinfo.
    bool mayLieOnOne(const char* name) const {
        const size_t length = std::strlen(name);
        for (const Mount& mount : mounts_) {
            const std::string& point = mount.point;
            if (point == "/" ||
                (length >= point.size() && std::memcmp(name, point.data(), point.size()) == 0 &&
                 (length == point.size() || name[point.size()] == '/')))
                return true;
        }
        return false;
    }

private:
    // "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw": the
    // first field is the mount's number, the third the file system's device
    // number, the fifth the mount point, the first after " - " the type.
    // Blanks inside a field are written as octal escapes, so fields part at
    // blanks.
    void addLine(std::string_view line) {
        const size_t separator = line.find(" - ");
        if (separator == std::string_view::npos)
            return;
        std::string_view type = line.substr(separator + 3);
        type = type.substr(0, type.find(' '));
        if (type != "devtmpfs" && type != "devpts" && type != "tmpfs")
            return;
        const std::string fields(line.substr(0, separator));
        long id = -1;
        unsigned deviceMajor = 0;
        unsigned deviceMinor = 0;
        int pointAt = -1;
        int pointEnd = -1;
        if (std::sscanf(fields.c_str(), "%ld %*d %u:%u %*s %n%*s%n", &id, &deviceMajor,
                        &deviceMinor, &pointAt, &pointEnd) != 3 ||
            pointAt < 0 || pointEnd < pointAt)
            return;
        mounts_.push_back({id, makedev(deviceMajor, deviceMinor),
                           unescape(std::string_view(fields).substr(size_t(pointAt),
                                                                    size_t(pointEnd - pointAt)))});
    }

    // Mount points are written with blanks, tabs, newlines and backslashes
    // as a backslash and three octal digits.
    static std::string unescape(std::string_view text) {
        std::string point;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 3 < text.size() && isOctal(text[i + 1]) &&
                isOctal(text[i + 2]) && isOctal(text[i + 3])) {
                point +=
                    char((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
                i += 3;
                continue;
            }
            point += text[i];
        }
        return point;
    }
    static bool isOctal(char c) { return c >= '0' && c <= '7'; }

    struct Mount {
        long id;
        dev_t filesystem;
        std::string point;
    };
    std::vector<Mount> mounts_;
};

// What /proc/PID/fdinfo/FD says of one open file: the kernel's record of
// it, read without asking the file system it lies on.
struct FdInfo {
    unsigned long flags = 0;
    long mount = -1;
    unsigned long long inode = 0;
    bool hasInode = false; // older kernels name no inode
    long ttyIndex = -1;    // the pseudo-terminal a master serves
};

// The number after "name:" at the start of a line of `text`.
bool field(const char* text, const char* name, int base, unsigned long long* value) {
    const size_t length = std::strlen(name);
    for (const char* line = text; line && *line; line = std::strchr(line, '\n')) {
        if (*line == '\n')
            ++line;
        if (std::strncmp(line, name, length) == 0) {
            char* end = nullptr;
            *value = std::strtoull(line + length, &end, base);
            return end != line + length;
        }
    }
    return false;
}

bool fdInfo(int procDir, const char* pid, const char* fd, FdInfo* info) {
    char path[32 + NAME_MAX];
    std::snprintf(path, sizeof path, "%s/fdinfo/%s", pid, fd);
    const int file = ::openat(procDir, path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    char text[512];
    const ssize_t size = ::read(file, text, sizeof text - 1);
    ::close(file);
    if (size <= 0)
        return false;
    text[size] = '\0';
    unsigned long long value = 0;
    if (!field(text, "mnt_id:", 10, &value))
        return false;
    info->mount = long(value);
    if (field(text, "flags:", 8, &value))
        info->flags = static_cast<unsigned long>(value);
    info->hasInode = field(text, "ino:", 10, &info->inode);
    if (field(text, "tty-index:", 10, &value))
        info->ttyIndex = long(value);
    return true;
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

using detail::HeldNode;
using detail::Master;
using HeldNodes = std::vector<HeldNode>;

// A device node by the file system it lies on and its inode: what both the
// port's own path and another process's open file can tell of it.
struct Node {
    dev_t filesystem;
    ino_t inode;
};

// The first process in `held` that has the node open and is not the far end
// of it (a pseudo-terminal whose master it holds too); -1 if none.
long holderAmong(const HeldNodes& held, const std::vector<Master>& masters, const Node& node,
                 long pty) {
    for (const HeldNode& h : held) {
        if (h.filesystem != node.filesystem || h.inode != node.inode)
            continue;
        if (h.farEnd && pty >= 0 &&
            std::any_of(masters.begin(), masters.end(),
                        [&](const Master& m) { return m.pid == h.pid && m.index == pty; }))
            continue;
        return h.pid;
    }
    return -1;
}

// The node `path` leads to (the port's own path, ours to look at), and its
// pseudo-terminal number (-1 for other devices); false when it is no
// character device.
bool nodeAt(const std::string& path, Node* node, long* pty) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode))
        return false;
    *node = {info.st_dev, info.st_ino};
    *pty = ptyIndex(info.st_rdev);
    return true;
}

// Adds the device nodes one process has open to `held`, without O_PATH
// descriptors, and the pseudo-terminals it is the far end of to `masters`.
// A process whose files we may not read, or that ended meanwhile, adds none.
void surveyProcess(int procDir, const char* pid, const DeviceMounts& mounts, HeldNodes& held,
                   std::vector<Master>& masters) {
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
    const long number = std::atol(pid);
    const size_t firstOfProcess = held.size();
    bool farEnd = false;
    while (const dirent* entry = ::readdir(fds)) {
        if (entry->d_name[0] == '.')
            continue;
        // The name is the kernel's own record of the file (its d_path);
        // reading it asks nothing of the file system, not even of one whose
        // server hangs. It only sorts out what cannot be on a device mount
        // (sockets, pipes, files elsewhere), which would cost the look at
        // fdinfo otherwise.
        char target[PATH_MAX];
        const ssize_t size = ::readlinkat(fdDir, entry->d_name, target, sizeof target - 1);
        if (size <= 0)
            continue;
        target[size] = '\0';
        if (!mounts.mayLieOnOne(target))
            continue;
        FdInfo info;
        Node node{};
        if (!fdInfo(procDir, pid, entry->d_name, &info) ||
            !mounts.deviceFileSystem(info.mount, &node.filesystem))
            continue;
        if (info.ttyIndex >= 0) {
            masters.push_back({number, info.ttyIndex});
            farEnd = true;
            continue;
        }
        // A path-only descriptor can neither read nor write the device.
        if ((info.flags & O_PATH) || !info.hasInode)
            continue;
        held.push_back({node.filesystem, info.inode, number, false});
    }
    ::closedir(fds); // closes fdDir
    for (size_t i = firstOfProcess; i < held.size(); ++i)
        held[i].farEnd = farEnd;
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
    DeviceMounts mounts;
    HeldNodes held;
    std::vector<Master> masters;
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
        surveyProcess(::dirfd(walk.proc), entry->d_name, walk.mounts, walk.held, walk.masters);
        if (spent_() >= deadline)
            return false;
    }
    survey_.held_ = std::move(walk.held);
    survey_.masters_ = std::move(walk.masters);
    walk_.reset();
    return true;
}

long Survey::holderOf(const std::string& path) const {
    Node node{};
    long pty = -1;
    if (!nodeAt(path, &node, &pty))
        return -1;
    return holderAmong(held_, masters_, node, pty);
}

bool stillOpenIn(long pid, const std::string& path) {
    Node node{};
    long pty = -1;
    if (pid <= 0 || pid == long(::getpid()) || !nodeAt(path, &node, &pty))
        return false;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return false;
    char name[24];
    std::snprintf(name, sizeof name, "%ld", pid);
    HeldNodes held;
    std::vector<Master> masters;
    surveyProcess(::dirfd(proc), name, DeviceMounts(), held, masters);
    ::closedir(proc);
    return holderAmong(held, masters, node, pty) > 0;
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
