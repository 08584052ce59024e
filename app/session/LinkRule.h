// The one rule for following symbolic links to the files the program writes
// (the session file, the race record's folder): a link is followed only if
// it belongs to this process's user or to root. In a folder that others may
// write, anyone else's link may have been planted to make us read or write
// a file of their choosing. The rule holds for every link on the way, not
// only the last: a folder of the path that is a link, a link inside a
// link's target, and the links those lead to, at any depth.
//
// The way is walked name by name from a folder held open, each name opened
// without following it: a link is judged by the link that was opened, and
// a folder is entered as the folder that was opened. What the caller then
// makes, opens, renames or removes, it does in the held folder, by the last
// name alone. A name swapped for a link between our look and our use
// cannot lead anywhere else: there is no later look by path.
#pragma once

#include <string>

namespace session {

// A folder held open by its descriptor (O_PATH: it grants no reading of its
// own); names are looked up in it with the *at calls.
class HeldFolder {
public:
    HeldFolder() = default;
    explicit HeldFolder(int fd) : fd_(fd) {}
    HeldFolder(HeldFolder&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    HeldFolder& operator=(HeldFolder&& other) noexcept;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    ~HeldFolder();

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Hands the descriptor over to the caller, who closes it.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

struct LinkEnd {
    // The path with every link on the way replaced by what it leads to, as
    // text for messages: the folder walked and the last name.
    std::string path;
    // The folder that holds name, as it was entered; invalid when the way
    // could not be walked (foreign, or error set).
    HeldFolder folder;
    // The last name, no link of ours (it may not exist); "." when the path
    // ends on a folder (a trailing "..").
    std::string name;
    // A link of someone else's is on the way; path is that link.
    bool foreign = false;
    // errno of a link that could not be read (ELOOP for a loop or more than
    // the kernel's 40 links), or of a folder on the way that is missing
    // (ENOENT), not a folder (ENOTDIR) or not to be looked into (EACCES).
    int error = 0;
    // The name itself is a link (or a chain of them), so a missing end is
    // a dangling link of ours rather than a missing file.
    bool throughLink = false;
};

// Walks to the last name of path, following the links of ours on the way
// and at its end.
LinkEnd followLinks(const std::string& path);

// Walks path as folders, every name, and holds the last; with makeMissing,
// each missing folder is made (as mkdir -p would, mode 0777 under the
// umask) and entered as made. name is "." and path the folder's text.
LinkEnd openFolder(const std::string& path, bool makeMissing);

} // namespace session
