#include "session/FileStore.h"

#include "session/LinkRule.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <system_error>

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

// The content must be on the disk before the rename makes it the file: a
// crash after a rename of unwritten data leaves an empty file.
bool writeAndSync(FileDescriptor& file, std::string_view bytes, const FileCalls& calls) {
    return writeAll(file.get(), bytes) && calls.fsync(file.get()) == 0 && file.close();
}

std::string errorText(int error) {
    return std::generic_category().message(error);
}

SaveResult failedWith(int error) {
    return SaveResult::failed(errorText(error));
}

bool writeAllAt(int fd, std::string_view bytes, off_t offset) {
    while (!bytes.empty()) {
        const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), offset);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        offset += written;
    }
    return true;
}

// Not atomic, used only where the folder gives no room for a temporary file;
// but a lack of space never costs old content. The whole new size is
// reserved before the first old byte is overwritten: if that fails the file
// is as it was. The file is cut to the new size only once the new content
// is on the disk, so a shorter content never leaves a truncated file.
SaveResult rewriteInPlace(FileDescriptor& file, std::string_view bytes, const FileCalls& calls) {
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        return failedWith(errno);
    if (!S_ISREG(info.st_mode))
        return SaveResult::failed("it is not a regular file");
    const off_t oldSize = info.st_size;
    const auto newSize = static_cast<off_t>(bytes.size());
    if (newSize > 0) {
        int error = 0;
        do
            error = ::posix_fallocate(file.get(), 0, newSize);
        while (error == EINTR);
        if (error != 0) {
            // A reservation that failed part-way may have grown the file;
            // the old bytes themselves were not touched.
            if (::fstat(file.get(), &info) == 0 && info.st_size != oldSize) {
                [[maybe_unused]] const int ignored = ::ftruncate(file.get(), oldSize);
            }
            return failedWith(error);
        }
    }
    if (!writeAllAt(file.get(), bytes, 0) || calls.fsync(file.get()) != 0)
        return failedWith(errno);
    if (newSize < oldSize &&
        (::ftruncate(file.get(), newSize) != 0 || calls.fsync(file.get()) != 0))
        return failedWith(errno);
    if (!file.close())
        return failedWith(errno);
    return SaveResult::done();
}

// Opens an existing file for writing without changing it: the very test an
// in-place write must pass (permission bits and access lists for this
// process, the immutable and append-only attributes, a read-only mount; for
// root whatever the system allows). Never truncates, never creates; a tty
// under that name does not become the controlling terminal.
// The name is not followed: a link put there since it was looked at is
// refused, not written through.
int openForRewrite(const LinkEnd& end, const FileCalls& calls) {
    return calls.open(end.folder.fd(), end.name.c_str(),
                      O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC, 0);
}

// Creates a new, empty file beside the target, in the same held folder,
// that no one else uses. A name that is taken, by anything (a link planted
// there, a hard link to someone else's file, a file left by a crash), is
// never opened: the next is tried. Returns the descriptor and sets name (in
// the folder); errno tells why it failed.
int createTemporaryBeside(const LinkEnd& end, std::string& name, const FileCalls& calls) {
    std::string stem = ".";
    stem += end.name;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on a
        // chain of string additions that starts with a literal.
        name = stem;
        name += '.';
        name += std::to_string(::getpid());
        name += '.';
        name += std::to_string(attempt);
        name += ".tmp";
        const int fd = calls.open(end.folder.fd(), name.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// The held folder is open for lookups only; syncing needs it opened for
// reading.
void syncFolder(const HeldFolder& folder, const FileCalls& calls) {
    FileDescriptor dir(::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        calls.fsync(dir.get());
}

// A dangling link of ours: there is no content to lose, so the file it
// names is created. Only if it is still new, so that nothing put under that
// name meanwhile is written.
SaveResult createAtLinkEnd(const LinkEnd& end, std::string_view bytes, const FileCalls& calls) {
    FileDescriptor created(
        calls.open(end.folder.fd(), end.name.c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666));
    if (!created.valid())
        return failedWith(errno);
    return rewriteInPlace(created, bytes, calls);
}

bool isFolderRefusal(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

} // namespace

FileContent readWholeFile(const std::string& path, std::size_t maxBytes) {
    FileContent content;
    // What is read is what a save would write: a link that the save would
    // not follow is not followed here either.
    const LinkEnd end = followLinks(path);
    if (end.foreign) {
        content.outcome = ReadOutcome::ForeignLink;
        return content;
    }
    if (end.error != 0) {
        content.outcome = end.error == ENOENT ? ReadOutcome::Missing : ReadOutcome::Unreadable;
        return content;
    }
    // Non-blocking, so that a pipe under that name cannot stall the caller.
    FileDescriptor file(::openat(end.folder.fd(), end.name.c_str(),
                                 O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!file.valid()) {
        content.outcome = errno == ENOENT ? ReadOutcome::Missing : ReadOutcome::Unreadable;
        return content;
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        content.outcome = ReadOutcome::Unreadable;
        return content;
    }
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
        content.outcome = ReadOutcome::TooLarge;
        return content;
    }
    content.bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::array<char, 65536> buffer{};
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
        // The file may have grown since it was measured.
        if (content.bytes.size() + static_cast<std::size_t>(got) > maxBytes) {
            content.bytes.clear();
            content.outcome = ReadOutcome::TooLarge;
            return content;
        }
        content.bytes.append(buffer.data(), static_cast<std::size_t>(got));
    }
    content.outcome = ReadOutcome::Read;
    return content;
}

SaveResult replaceFileContent(const std::string& path, std::string_view bytes) {
    return replaceFileContent(path, bytes, FileCalls{});
}

SaveResult replaceFileContent(const std::string& path, std::string_view bytes,
                              const FileCalls& calls) {
    try {
        const LinkEnd end = followLinks(path);
        if (end.foreign)
            return SaveResult::failed(std::string(ForeignLinkProblem));
        if (end.error != 0)
            return failedWith(end.error);
        // Every call below names the file by its last name in the folder
        // the walk holds.
        const int folder = end.folder.fd();
        const char* target = end.name.c_str();
        struct stat info {};
        const bool exists = ::fstatat(folder, target, &info, AT_SYMLINK_NOFOLLOW) == 0;
        if (!exists && errno != ENOENT)
            return failedWith(errno);
        if (!exists && end.throughLink)
            return createAtLinkEnd(end, bytes, calls);
        if (exists && !S_ISREG(info.st_mode))
            return SaveResult::failed("it is not a regular file");
        // A file that could not be rewritten in place must not be replaced
        // either: a rename would need only the folder's permission, and the
        // file's own protection (read-only, someone else's) would count for
        // nothing. The descriptor also serves the fallback below.
        FileDescriptor existing(exists ? openForRewrite(end, calls) : -1);
        if (exists && !existing.valid())
            return failedWith(errno);
        if (exists && (::fstat(existing.get(), &info) != 0 || !S_ISREG(info.st_mode)))
            return SaveResult::failed("it is not a regular file");

        std::string temporaryName;
        FileDescriptor temporary(createTemporaryBeside(end, temporaryName, calls));
        if (!temporary.valid()) {
            const int error = errno;
            if (exists && isFolderRefusal(error))
                return rewriteInPlace(existing, bytes, calls);
            return failedWith(error);
        }
        if (exists) {
            // The owner first: changing it may clear set-id bits that the
            // mode then restores. Only a privileged process may change it.
            [[maybe_unused]] const int ignored =
                ::fchown(temporary.get(), info.st_uid, info.st_gid);
            if (::fchmod(temporary.get(), info.st_mode & 07777) != 0) {
                const int error = errno;
                ::unlinkat(folder, temporaryName.c_str(), 0);
                return failedWith(error);
            }
        }
        if (!writeAndSync(temporary, bytes, calls)) {
            const int error = errno;
            ::unlinkat(folder, temporaryName.c_str(), 0);
            return failedWith(error);
        }
        if (calls.rename(folder, temporaryName.c_str(), target) != 0) {
            const int error = errno;
            ::unlinkat(folder, temporaryName.c_str(), 0);
            // The target may be a mount point or sit in a sticky folder
            // owned by someone else while still being writable itself.
            if (exists && (error == EBUSY || isFolderRefusal(error)))
                return rewriteInPlace(existing, bytes, calls);
            return failedWith(error);
        }
        syncFolder(end.folder, calls);
        return SaveResult::done();
    } catch (...) {
        return SaveResult::failed("out of memory");
    }
}

} // namespace session
