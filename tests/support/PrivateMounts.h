// Mounts of our own for the holder check, so that its cases do not depend
// on what the machine's /dev/pts holds. Both need root (or a user namespace
// with mount rights); without, valid() is false and the case is skipped.
#pragma once

#include <linux/fuse.h>

#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

// A devpts instance of its own (`newinstance`): its first pseudo-terminal is
// number 0, and another instance numbers its own from 0 too, as a container
// does.
class PrivateDevpts {
public:
    PrivateDevpts() {
        if (!dir_.isValid())
            return;
        path_ = dir_.path().toStdString();
        mounted_ = ::mount("devpts", path_.c_str(), "devpts", MS_NOSUID | MS_NOEXEC,
                           "newinstance,ptmxmode=0666,mode=0620") == 0;
    }
    ~PrivateDevpts() {
        if (mounted_)
            ::umount2(path_.c_str(), MNT_DETACH);
    }
    PrivateDevpts(const PrivateDevpts&) = delete;
    PrivateDevpts& operator=(const PrivateDevpts&) = delete;

    bool valid() const { return mounted_; }
    std::string ptmx() const { return path_ + "/ptmx"; }
    std::string slave(int index) const { return path_ + "/" + std::to_string(index); }

    // Opens a new master in this instance, unlocked; its number through
    // `index`. Only system calls, so a forked child may use it.
    static int openMaster(const std::string& ptmxPath, int* index = nullptr) {
        const int master = ::open(ptmxPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        int unlock = 0;
        unsigned number = 0;
        if (master < 0 || ::ioctl(master, TIOCSPTLCK, &unlock) != 0 ||
            ::ioctl(master, TIOCGPTN, &number) != 0)
            return -1;
        if (index)
            *index = int(number);
        return master;
    }

private:
    QTemporaryDir dir_;
    std::string path_;
    bool mounted_ = false;
};

// A FUSE file system that answers until it is told to stall, and then no
// longer answers this process: what a hung network or sshfs mount looks like
// to anyone who asks about a file on it. It holds one file, "dev/f", so that a file of it that
// is open elsewhere after the mount was detached (`umount -l`) shows in
// /proc/PID/fd as "/dev/f", a name that looks like one on the machine's own
// /dev. Names and attributes are never cached, so every look at the file
// reaches the server. A request of this process that arrives after stall()
// waits, as it would for a stuck server, until release() ends the server: the
// kernel then fails every waiting request, so whoever got stuck is let go.
class StuckMount {
public:
    static constexpr const char* File = "dev/f";

    // Mounted on a folder of its own, or over `over` (which then stays
    // hidden below it until the mount goes).
    explicit StuckMount(const std::string& over = {}) {
        if (over.empty()) {
            if (!dir_.isValid())
                return;
            path_ = dir_.path().toStdString();
        } else {
            path_ = over;
        }
        fuse_ = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (fuse_ < 0)
            return;
        char options[128];
        std::snprintf(options, sizeof options, "fd=%d,rootmode=40000,user_id=0,group_id=0", fuse_);
        if (::mount("ovalis-stuck", path_.c_str(), "fuse", MS_NOSUID | MS_NODEV, options) != 0)
            return;
        mounted_ = true;
        server_ = std::thread([this] { serve(); });
    }
    ~StuckMount() {
        detach();
        release();
    }
    StuckMount(const StuckMount&) = delete;
    StuckMount& operator=(const StuckMount&) = delete;

    bool valid() const { return mounted_; }
    const std::string& path() const { return path_; }
    std::string filePath() const { return path_ + "/" + File; }

    // From now on no request of this process is answered.
    void stall() { stalled_ = true; }
    // Requests of this process that came after stall(): each one left one
    // of its threads waiting.
    int unanswered() const { return unanswered_; }

    // Takes the mount out of every path, as `umount -l` does; files open on
    // it stay open.
    void detach() {
        if (mounted_)
            ::umount2(path_.c_str(), MNT_DETACH);
        mounted_ = false;
    }

    // Ends the server; every request still waiting fails.
    void release() {
        stop_ = true;
        if (server_.joinable())
            server_.join();
        if (fuse_ >= 0)
            ::close(fuse_);
        fuse_ = -1;
    }

private:
    enum Node : std::uint64_t { Root = FUSE_ROOT_ID, Dev, TheFile };

    void serve() {
        // The kernel refuses reads into less than its smallest request buffer.
        std::vector<char> buffer(1 << 17);
        while (!stop_) {
            pollfd ready{fuse_, POLLIN, 0};
            if (::poll(&ready, 1, 20) <= 0)
                continue;
            const ssize_t size = ::read(fuse_, buffer.data(), buffer.size());
            if (size < ssize_t(sizeof(fuse_in_header)))
                continue;
            fuse_in_header in{};
            std::memcpy(&in, buffer.data(), sizeof in);
            if (in.opcode == FUSE_FORGET || in.opcode == FUSE_BATCH_FORGET ||
                in.opcode == FUSE_INTERRUPT)
                continue; // these get no answer anyway
            if (stalled_ && fromThisProcess(in.pid)) {
                ++unanswered_;
                continue;
            }
            answer(in, buffer.data() + sizeof in);
        }
    }

    void answer(const fuse_in_header& in, const char* body) {
        switch (in.opcode) {
        case FUSE_INIT: {
            fuse_init_out init{};
            init.major = FUSE_KERNEL_VERSION;
            init.minor = FUSE_KERNEL_MINOR_VERSION;
            init.max_write = 4096;
            reply(in.unique, 0, &init, sizeof init);
            return;
        }
        case FUSE_LOOKUP: {
            const std::string name(body);
            std::uint64_t found = 0;
            if (in.nodeid == Root && name == "dev")
                found = Dev;
            else if (in.nodeid == Dev && name == "f")
                found = TheFile;
            if (found == 0) {
                reply(in.unique, -ENOENT, nullptr, 0);
                return;
            }
            fuse_entry_out entry{}; // no timeouts: nothing is cached
            entry.nodeid = found;
            entry.attr = attributes(found);
            reply(in.unique, 0, &entry, sizeof entry);
            return;
        }
        case FUSE_GETATTR: {
            fuse_attr_out attr{};
            attr.attr = attributes(in.nodeid);
            reply(in.unique, 0, &attr, sizeof attr);
            return;
        }
        case FUSE_OPEN:
        case FUSE_OPENDIR: {
            fuse_open_out open{};
            open.fh = 1;
            reply(in.unique, 0, &open, sizeof open);
            return;
        }
        case FUSE_FLUSH:
        case FUSE_RELEASE:
        case FUSE_RELEASEDIR:
            reply(in.unique, 0, nullptr, 0);
            return;
        default:
            reply(in.unique, -ENOSYS, nullptr, 0);
            return;
        }
    }

    // The kernel names the asking thread; other programs on the machine that
    // look at open files the way this one must not are still answered, so
    // that they do not hang, and are not counted.
    static bool fromThisProcess(std::uint32_t thread) {
        const std::string task = "/proc/self/task/" + std::to_string(thread);
        return ::access(task.c_str(), F_OK) == 0;
    }

    static fuse_attr attributes(std::uint64_t node) {
        fuse_attr attr{};
        attr.ino = node;
        attr.mode = node == TheFile ? (S_IFREG | 0644) : (S_IFDIR | 0755);
        attr.nlink = node == TheFile ? 1 : 2;
        attr.blksize = 4096;
        return attr;
    }

    void reply(std::uint64_t unique, int error, const void* body, size_t size) {
        char out[sizeof(fuse_out_header) + sizeof(fuse_entry_out) + sizeof(fuse_init_out)];
        fuse_out_header header{};
        header.len = std::uint32_t(sizeof header + size);
        header.error = error;
        header.unique = unique;
        std::memcpy(out, &header, sizeof header);
        if (size > 0)
            std::memcpy(out + sizeof header, body, size);
        [[maybe_unused]] const ssize_t written = ::write(fuse_, out, header.len);
    }

    QTemporaryDir dir_;
    std::string path_;
    int fuse_ = -1;
    bool mounted_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<bool> stalled_{false};
    std::atomic<int> unanswered_{0};
    std::thread server_;
};
