// A file system that does not answer: a FUSE mount whose server never reads
// a request, not even the kernel's first. Every look at a name on it waits,
// as on a network mount whose server has gone, until release() cuts the
// connection: then the waiting calls fail, the mount is taken away, and the
// folder it covered is there again, for a program that tries once more.
//
// The stall is bounded: after the limit the mount releases itself, and
// releasedByLimit() says so, so that a test of code that wrongly waits
// fails instead of hanging. Needs root (or the right to mount FUSE); without
// it valid() is false and the test skips. Only system calls, no toolkit.
// The mount is made in the test's own mount namespace where the process can
// still enter one (not once it runs threads), so that no other program on
// the machine meets it.
#pragma once

#include "support/ScratchFileSystems.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

class StallingFileSystem {
public:
    StallingFileSystem(std::string mountPoint, std::chrono::milliseconds limit)
        : path_(std::move(mountPoint)) {
        inPrivateMountNamespace();
        fuse_ = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (fuse_ < 0)
            return;
        char options[128];
        std::snprintf(options, sizeof options, "fd=%d,rootmode=40000,user_id=%u,group_id=%u", fuse_,
                      unsigned(::geteuid()), unsigned(::getegid()));
        if (::mount("ovalis-stalling", path_.c_str(), "fuse", MS_NOSUID | MS_NODEV, options) != 0) {
            ::close(fuse_);
            fuse_ = -1;
            return;
        }
        mounted_ = true;
        valid_ = true;
        limit_ = std::thread([this, limit] {
            std::unique_lock lock(mutex_);
            if (released_.wait_for(lock, limit, [this] { return !mounted_; }))
                return;
            byLimit_ = true;
            lock.unlock();
            release();
        });
    }
    ~StallingFileSystem() {
        release();
        if (limit_.joinable())
            limit_.join();
    }
    StallingFileSystem(const StallingFileSystem&) = delete;
    StallingFileSystem& operator=(const StallingFileSystem&) = delete;

    bool valid() const { return valid_; }
    const std::string& path() const { return path_; }

    // The mount is detached first, so that a call that fails now and is
    // tried again reaches the folder below; closing the server's end then
    // ends the calls still waiting ("Transport endpoint is not connected").
    void release() {
        const std::lock_guard lock(mutex_);
        if (!mounted_)
            return;
        ::umount2(path_.c_str(), MNT_DETACH);
        ::close(fuse_);
        mounted_ = false;
        released_.notify_all();
    }
    bool releasedByLimit() const {
        const std::lock_guard lock(mutex_);
        return byLimit_;
    }

private:
    std::string path_;
    int fuse_ = -1;
    bool valid_ = false; // mounted at the start
    bool mounted_ = false;
    bool byLimit_ = false;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::thread limit_;
};
