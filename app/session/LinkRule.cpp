#include "session/LinkRule.h"

#include <array>
#include <cerrno>
#include <climits>
#include <deque>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace session {

namespace {

// The kernel's own limit of links on one path (MAXSYMLINKS).
constexpr int MaxLinks = 40;

// A name opened as itself: a link is the link, not what it leads to.
constexpr int AsItself = O_PATH | O_NOFOLLOW | O_CLOEXEC;

bool mayFollow(const struct stat& link) {
    return link.st_uid == ::geteuid() || link.st_uid == 0;
}

// Puts the names of path in front of the names still to walk, in order.
void prependNames(std::deque<std::string>& names, std::string_view path) {
    std::deque<std::string> front;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view name = path.substr(0, slash);
        if (!name.empty() && name != ".")
            front.emplace_back(name);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    names.insert(names.begin(), front.begin(), front.end());
}

// The folder walked so far: "/" or "" (the working folder) and the names
// below it, none of them a link.
class Walked {
public:
    explicit Walked(bool absolute) : text_(absolute ? 1 : 0, '/') {}

    std::string with(const std::string& name) const {
        if (text_.empty())
            return name;
        std::string joined = text_;
        if (joined.back() != '/')
            joined += '/';
        joined += name;
        return joined;
    }
    void enter(const std::string& name) { text_ = with(name); }
    // Every name walked is a real folder, so going up is taking one off;
    // above the working folder it stays "..".
    void up() {
        if (text_ == "/")
            return;
        const std::size_t slash = text_.rfind('/');
        const std::string_view last = slash == std::string::npos
                                          ? std::string_view(text_)
                                          : std::string_view(text_).substr(slash + 1);
        if (text_.empty() || last == "..") {
            enter("..");
            return;
        }
        text_.erase(slash == std::string::npos ? 0 : (slash == 0 ? 1 : slash));
    }
    // A link's target that begins with "/" starts over from the root; any
    // other is taken from the folder the link is in, which is where we are.
    // (Assigned as a character: GCC 12 warns falsely, -Wrestrict, on the
    // assignment of a one-letter literal here.)
    void toRoot() { text_.assign(1, '/'); }
    std::string result() const { return text_.empty() ? std::string(".") : text_; }

private:
    std::string text_;
};

int openRoot(bool absolute) {
    return ::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// One walk of a path from the root or the working folder. Each name is
// opened as itself in the folder held so far: a folder becomes the held
// folder, a link of ours is read through the very descriptor whose owner
// was checked, and its names are walked next.
class Walk {
public:
    Walk(const std::string& path, bool asFolder, bool makeMissing)
        : walked_(!path.empty() && path.front() == '/'), asFolder_(asFolder),
          makeMissing_(makeMissing), at_(openRoot(!path.empty() && path.front() == '/')) {
        prependNames(names_, path);
        if (!at_.valid())
            fail(errno, path);
    }

    LinkEnd run() {
        while (!done_ && !names_.empty()) {
            std::string name = std::move(names_.front());
            names_.pop_front();
            if (name == "..")
                up();
            else
                step(name);
        }
        if (!done_) {
            // The path ends on a folder: the one held.
            end_.folder = std::move(at_);
            end_.name = ".";
            end_.path = walked_.result();
        }
        return std::move(end_);
    }

private:
    void fail(int error, const std::string& where) {
        end_.error = error;
        end_.path = where;
        done_ = true;
    }

    void up() {
        HeldFolder above(::openat(at_.fd(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!above.valid())
            return fail(errno, walked_.with(".."));
        at_ = std::move(above);
        walked_.up();
    }

    // The last name of a file's path: what is there (or is missing) is the
    // end, unless it is a link.
    void finishAt(const std::string& name) {
        end_.folder = std::move(at_);
        end_.name = name;
        end_.path = walked_.with(name);
        done_ = true;
    }

    void step(const std::string& name) {
        const bool last = names_.empty();
        int fd = ::openat(at_.fd(), name.c_str(), AsItself);
        if (fd < 0 && errno == ENOENT && makeMissing_ && (!last || asFolder_)) {
            // Made here and then opened as itself: a link put in its place
            // meanwhile is met below like any other.
            if (::mkdirat(at_.fd(), name.c_str(), 0777) != 0 && errno != EEXIST)
                return fail(errno, walked_.with(name));
            fd = ::openat(at_.fd(), name.c_str(), AsItself);
        }
        if (fd < 0) {
            // Missing, or not to be looked into: for a file's own name the
            // caller's use meets the same.
            if (last && !asFolder_)
                return finishAt(name);
            return fail(errno, walked_.with(name));
        }
        HeldFolder opened(fd);
        struct stat info {};
        if (::fstat(opened.fd(), &info) != 0)
            return fail(errno, walked_.with(name));
        if (S_ISDIR(info.st_mode) && (!last || asFolder_)) {
            at_ = std::move(opened);
            walked_.enter(name);
            return;
        }
        if (!S_ISLNK(info.st_mode)) {
            if (last && !asFolder_)
                return finishAt(name);
            return fail(ENOTDIR, walked_.with(name));
        }
        follow(opened, info, name, last);
    }

    void follow(const HeldFolder& link, const struct stat& info, const std::string& name,
                bool last) {
        if (!mayFollow(info)) {
            end_.foreign = true;
            end_.path = walked_.with(name);
            done_ = true;
            return;
        }
        if (++links_ > MaxLinks)
            return fail(ELOOP, walked_.with(name));
        std::array<char, PATH_MAX> text{};
        const ssize_t length = ::readlinkat(link.fd(), "", text.data(), text.size() - 1);
        if (length <= 0)
            return fail(length < 0 ? errno : ENOENT, walked_.with(name));
        if (last)
            end_.throughLink = true;
        const std::string_view target(text.data(), static_cast<std::size_t>(length));
        if (target.front() == '/') {
            HeldFolder root(openRoot(true));
            if (!root.valid())
                return fail(errno, walked_.with(name));
            at_ = std::move(root);
            walked_.toRoot();
        }
        prependNames(names_, target);
    }

    LinkEnd end_;
    std::deque<std::string> names_;
    Walked walked_;
    bool asFolder_;
    bool makeMissing_;
    HeldFolder at_;
    int links_ = 0;
    bool done_ = false;
};

} // namespace

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

HeldFolder::~HeldFolder() {
    if (fd_ >= 0)
        ::close(fd_);
}

LinkEnd followLinks(const std::string& path) {
    return Walk(path, false, false).run();
}

LinkEnd openFolder(const std::string& path, bool makeMissing) {
    return Walk(path, true, makeMissing).run();
}

} // namespace session
