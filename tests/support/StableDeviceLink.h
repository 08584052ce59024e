// A serial device under a name that outlives it, as /dev/serial/by-id gives a
// USB adapter: the name goes away when the adapter is pulled and comes back,
// pointing at whatever terminal the system hands out, when it is plugged in.
#pragma once

#include <string>

#include <sys/stat.h>
#include <unistd.h>

class StableDeviceLink {
public:
    explicit StableDeviceLink(std::string path) : path_(std::move(path)) {}
    ~StableDeviceLink() { remove(); }
    StableDeviceLink(const StableDeviceLink&) = delete;
    StableDeviceLink& operator=(const StableDeviceLink&) = delete;

    const std::string& path() const { return path_; }

    // Re-points the name in one step, so nobody ever sees it half made.
    bool pointTo(const std::string& device) {
        const std::string fresh = path_ + ".new";
        ::unlink(fresh.c_str());
        return ::symlink(device.c_str(), fresh.c_str()) == 0 &&
               ::rename(fresh.c_str(), path_.c_str()) == 0;
    }

    void remove() { ::unlink(path_.c_str()); }

    bool exists() const {
        struct stat info {};
        return ::lstat(path_.c_str(), &info) == 0;
    }

private:
    std::string path_;
};
