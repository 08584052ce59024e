#include "record/RecordFile.h"

#include "session/LinkRule.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace record {

namespace fs = std::filesystem;

namespace {

// strerror follows LC_MESSAGES, which the toolkit sets from the environment
// at start-up: German texts under a German locale (with Debian's libc-l10n).
Failure failureOf(int error) {
    return {error == EEXIST, std::strerror(error)};
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

RecordFolder::~RecordFolder() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool RecordFolder::make(const fs::path& folder, Failure& failure) {
    // Each folder on the way is entered as it was opened (or made), never
    // looked up again by its path: what the files are made in is the
    // folder whose way the rule allowed.
    session::LinkEnd end = session::openFolder(folder.string(), true);
    if (end.foreign) {
        failure = {false, end.path + " ist ein Verweis eines anderen Benutzers: nicht gefolgt"};
        return false;
    }
    if (end.error != 0) {
        failure = failureOf(end.error);
        return false;
    }
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = end.folder.release();
    path_ = end.path;
    return true;
}

std::string pathText(const fs::path& path) {
    return path.string();
}

RecordFile::~RecordFile() {
    close();
}

bool RecordFile::create(const RecordFolder& folder, const std::string& name, Failure& failure) {
    close();
    // O_EXCL: a file of that name, from an earlier run or a clock set back,
    // is never overwritten, and a link planted there is not followed.
    const int fd = ::openat(folder.fd_, name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) {
        failure = failureOf(errno);
        return false;
    }
    // The folder stays held: the name is checked, and removed, in it.
    const int held = ::fcntl(folder.fd_, F_DUPFD_CLOEXEC, 0);
    if (held < 0) {
        failure = failureOf(errno);
        ::unlinkat(folder.fd_, name.c_str(), 0);
        ::close(fd);
        return false;
    }
    fd_ = fd;
    folder_ = held;
    name_ = name;
    path_ = folder.path() / name;
    return true;
}

bool RecordFile::isOpen() const {
    return fd_ >= 0;
}

std::size_t RecordFile::write(std::string_view bytes, Failure& failure) {
    for (;;) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written > 0)
            return std::size_t(written);
        if (written < 0 && errno == EINTR)
            continue;
        // 0 comes only from a zero-length write: taken as "no space" rather
        // than looping.
        failure = failureOf(written < 0 ? errno : ENOSPC);
        return 0;
    }
}

bool RecordFile::sync(Failure& failure) {
    if (::fdatasync(fd_) == 0)
        return true;
    failure = failureOf(errno);
    return false;
}

bool RecordFile::stillNamed() const {
    struct stat ours {};
    if (::fstat(fd_, &ours) != 0)
        return true;
    if (ours.st_nlink == 0)
        return false;
    struct stat named {};
    if (::fstatat(folder_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return !(errno == ENOENT || errno == ENOTDIR);
    return sameFile(ours, named);
}

void RecordFile::close(bool removeIfOurs) {
    if (fd_ < 0)
        return;
    // Between this check and the unlink another program could still swap
    // the name; POSIX has no unlink of a given inode, so this is as close
    // as it gets.
    if (removeIfOurs && stillNamed())
        ::unlinkat(folder_, name_.c_str(), 0);
    ::close(fd_);
    ::close(folder_);
    fd_ = -1;
    folder_ = -1;
}

} // namespace record
