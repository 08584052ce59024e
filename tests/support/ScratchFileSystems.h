// File systems that refuse writes, made for one test: small full tmpfs
// mounts and read-only bind mounts, in a mount namespace of the test
// process's own, so they vanish with it even if it dies; and the helpers to
// fill them and to list what a folder holds.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

inline std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const std::filesystem::directory_entry& entry :
         std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Mounts made here vanish with the test process, even if it dies.
inline bool inPrivateMountNamespace() {
    static const bool entered = ::unshare(CLONE_NEWNS) == 0 &&
                                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return entered;
}

class Mount {
public:
    Mount(const std::string& target, bool mounted) : target_(target), mounted_(mounted) {}
    Mount(Mount&& other) noexcept : target_(std::move(other.target_)), mounted_(other.mounted_) {
        other.mounted_ = false;
    }
    Mount& operator=(Mount&&) = delete;
    ~Mount() {
        if (mounted_)
            ::umount2(target_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    std::string target_;
    bool mounted_;
};

// 64 KiB by default: sixteen pages, filled in a moment.
inline Mount mountSmallTmpfs(const std::string& target, const char* size = "size=64k") {
    return Mount(target, inPrivateMountNamespace() &&
                             ::mount("tmpfs", target.c_str(), "tmpfs", 0, size) == 0);
}

inline Mount bindReadOnly(const std::string& folder) {
    if (!inPrivateMountNamespace() ||
        ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return Mount(folder, false);
    Mount bound(folder, true);
    if (::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        return Mount(folder, false);
    return bound;
}

// Takes every free byte of the file system that holds path.
inline void fillUp(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    // A partial page may still be free; take it byte by byte.
    while (::write(fd, "x", 1) > 0) {
    }
    ::close(fd);
}
