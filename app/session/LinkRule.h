// The one rule for following symbolic links to the files the program writes
// (the session file, the race record's folder): a link is followed only if
// it belongs to this process's user or to root. In a folder that others may
// write, anyone else's link may have been planted to make us read or write
// a file of their choosing. The rule holds for every link on the way, not
// only the last: a folder of the path that is a link, a link inside a
// link's target, and the links those lead to, at any depth.
#pragma once

#include <string>

namespace session {

struct LinkEnd {
    // The path with every link on the way replaced by what it leads to: the
    // first name that is no link (it may not exist). From the first folder
    // that is missing or cannot be looked into on, the rest is as given.
    std::string path;
    // A link of someone else's is on the way; path is that link.
    bool foreign = false;
    int error = 0; // errno of a link that could not be read, ELOOP for a loop
    // The name itself is a link (or a chain of them), so a missing end is
    // a dangling link of ours rather than a missing file.
    bool throughLink = false;
};

LinkEnd followLinks(const std::string& path);

} // namespace session
