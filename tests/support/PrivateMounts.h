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

// A FUSE file system whose server answers only what it takes to mount it
// and to open its root folder, and nothing after: what a stuck network or
// sshfs mount looks like to anyone who asks about a file on it. Instead of
// hanging the asker, the server notes the request and refuses it, so a test
// can show that nothing asked.
class StuckMount {
public:
    StuckMount() {
        if (!dir_.isValid())
            return;
        path_ = dir_.path().toStdString();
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
        if (mounted_)
            ::umount2(path_.c_str(), MNT_DETACH);
        stop_ = true;
        if (server_.joinable())
            server_.join();
        if (fuse_ >= 0)
            ::close(fuse_);
    }
    StuckMount(const StuckMount&) = delete;
    StuckMount& operator=(const StuckMount&) = delete;

    bool valid() const { return mounted_; }
    const std::string& path() const { return path_; }
    // Requests that a stuck server would never have answered.
    int unanswered() const { return unanswered_; }

private:
    void serve() {
        // The kernel refuses reads into less than its smallest request buffer.
        std::vector<char> buffer(1 << 17);
        while (!stop_) {
            pollfd ready{fuse_, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0)
                continue;
            const ssize_t size = ::read(fuse_, buffer.data(), buffer.size());
            if (size < ssize_t(sizeof(fuse_in_header)))
                continue;
            fuse_in_header in{};
            std::memcpy(&in, buffer.data(), sizeof in);
            switch (in.opcode) {
            case FUSE_INIT: {
                fuse_init_out init{};
                init.major = FUSE_KERNEL_VERSION;
                init.minor = FUSE_KERNEL_MINOR_VERSION;
                init.max_write = 4096;
                reply(in.unique, 0, &init, sizeof init);
                break;
            }
            case FUSE_OPENDIR: {
                fuse_open_out open{};
                open.fh = 1;
                reply(in.unique, 0, &open, sizeof open);
                break;
            }
            case FUSE_RELEASEDIR:
                reply(in.unique, 0, nullptr, 0);
                break;
            case FUSE_FORGET:
            case FUSE_BATCH_FORGET:
            case FUSE_INTERRUPT:
                break; // these get no answer anyway
            default:
                ++unanswered_;
                reply(in.unique, -EIO, nullptr, 0);
                break;
            }
        }
    }

    void reply(std::uint64_t unique, int error, const void* body, size_t size) {
        char out[sizeof(fuse_out_header) + sizeof(fuse_init_out)];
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
    std::atomic<int> unanswered_{0};
    std::thread server_;
};
