#include "session/LinkRule.h"

#include <array>
#include <cerrno>
#include <climits>
#include <deque>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

namespace session {

namespace {

// The kernel's own limit of links on one path (MAXSYMLINKS).
constexpr int MaxLinks = 40;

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

} // namespace

LinkEnd followLinks(const std::string& path) {
    LinkEnd end;
    std::deque<std::string> names;
    prependNames(names, path);
    Walked walked(!path.empty() && path.front() == '/');
    int links = 0;
    while (!names.empty()) {
        const std::string name = std::move(names.front());
        names.pop_front();
        if (name == "..") {
            walked.up();
            continue;
        }
        const std::string candidate = walked.with(name);
        struct stat info {};
        if (::lstat(candidate.c_str(), &info) != 0) {
            // Missing, or not to be looked into: no link of anyone's can
            // be on the rest of the way; what uses the path meets the same.
            walked.enter(name);
            for (const std::string& rest : names)
                walked.enter(rest);
            break;
        }
        if (!S_ISLNK(info.st_mode)) {
            walked.enter(name);
            continue;
        }
        if (!mayFollow(info)) {
            end.foreign = true;
            end.path = candidate;
            return end;
        }
        if (++links > MaxLinks) {
            end.error = ELOOP;
            end.path = candidate;
            return end;
        }
        std::array<char, PATH_MAX> text{};
        const ssize_t length = ::readlink(candidate.c_str(), text.data(), text.size() - 1);
        if (length <= 0) {
            end.error = length < 0 ? errno : ENOENT;
            end.path = candidate;
            return end;
        }
        if (names.empty())
            end.throughLink = true;
        const std::string_view target(text.data(), static_cast<std::size_t>(length));
        if (target.front() == '/')
            walked.toRoot();
        prependNames(names, target);
    }
    end.path = walked.result();
    return end;
}

} // namespace session
