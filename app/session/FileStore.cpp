#include "FileStore.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace session {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closing can report a late write error (e.g. on network file systems).
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool writeAndSync(FileDescriptor& file, std::string_view bytes) {
    return writeAll(file.get(), bytes) && ::fsync(file.get()) == 0 && file.close();
}

// Not atomic: a failure part-way leaves a truncated file. Used only where
// the folder gives no room for a temporary file.
bool rewriteInPlace(const std::string& path, std::string_view bytes, bool mayCreate) {
    const int flags = O_WRONLY | O_TRUNC | O_CLOEXEC | (mayCreate ? O_CREAT : 0);
    FileDescriptor file(::open(path.c_str(), flags, 0666));
    return file.valid() && writeAndSync(file, bytes);
}

// Resolves a symbolic link so that the rename replaces the file it points to
// instead of turning the link into a plain file. Empty if it points nowhere.
std::string resolveLink(const std::string& path) {
    std::array<char, PATH_MAX> resolved{};
    if (::realpath(path.c_str(), resolved.data()) == nullptr)
        return {};
    return resolved.data();
}

std::string folderOf(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

// Creates a new, empty file beside the target that no one else uses.
// Returns the descriptor and sets name; errno tells why it failed.
int createTemporaryBeside(const std::string& target, std::string& name) {
    const std::filesystem::path targetPath(target);
    std::string hidden = ".";
    hidden += targetPath.filename().string();
    const std::string stem = (targetPath.parent_path() / hidden).string();
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on a
        // chain of string additions that starts with a literal.
        name = stem;
        name += '.';
        name += std::to_string(::getpid());
        name += '.';
        name += std::to_string(attempt);
        name += ".tmp";
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

void syncFolder(const std::string& folder) {
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        ::fsync(dir.get());
}

bool isFolderRefusal(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

} // namespace

FileContent readWholeFile(const std::string& path) {
    FileContent content;
    // Non-blocking, so that a pipe under that name cannot stall the caller.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) {
        content.outcome = errno == ENOENT ? ReadOutcome::Missing : ReadOutcome::Unreadable;
        return content;
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        content.outcome = ReadOutcome::Unreadable;
        return content;
    }
    std::array<char, 8192> buffer{};
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            content.bytes.clear();
            content.outcome = ReadOutcome::Unreadable;
            return content;
        }
        if (got == 0)
            break;
        content.bytes.append(buffer.data(), static_cast<std::size_t>(got));
    }
    content.outcome = ReadOutcome::Read;
    return content;
}

bool replaceFileContent(const std::string& path, std::string_view bytes) {
    try {
        std::string target = path;
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
            target = resolveLink(path);
            // A dangling link: there is no content to lose, so creating
            // the file the link names is safe.
            if (target.empty())
                return rewriteInPlace(path, bytes, true);
        }

        const bool exists = ::stat(target.c_str(), &info) == 0;
        if (!exists && errno != ENOENT)
            return false;
        if (exists && !S_ISREG(info.st_mode))
            return false;

        std::string temporaryName;
        FileDescriptor temporary(createTemporaryBeside(target, temporaryName));
        if (!temporary.valid()) {
            if (exists && isFolderRefusal(errno))
                return rewriteInPlace(target, bytes, false);
            return false;
        }
        if (exists) {
            // The owner first: changing it may clear set-id bits that the
            // mode then restores. Only a privileged process may change it.
            [[maybe_unused]] const int ignored =
                ::fchown(temporary.get(), info.st_uid, info.st_gid);
            if (::fchmod(temporary.get(), info.st_mode & 07777) != 0) {
                ::unlink(temporaryName.c_str());
                return false;
            }
        }
        if (!writeAndSync(temporary, bytes)) {
            ::unlink(temporaryName.c_str());
            return false;
        }
        if (::rename(temporaryName.c_str(), target.c_str()) != 0) {
            const int error = errno;
            ::unlink(temporaryName.c_str());
            // The target may be a mount point or sit in a sticky folder
            // owned by someone else while still being writable itself.
            if (error == EBUSY || isFolderRefusal(error))
                return rewriteInPlace(target, bytes, false);
            return false;
        }
        syncFolder(folderOf(target));
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace session
