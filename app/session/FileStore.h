// Whole-file reading and replacing for the session file. The replace never
// leaves a mixture of old and new content behind: the new content is written
// in full to a temporary file beside the target and then renamed over it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#ifndef _WIN32
#include <cstdio>
#include <functional>

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace session {

enum class ReadOutcome {
    Read,       // the file's bytes were read in full
    Missing,    // no file of that name
    Unreadable, // something is there but its content could not be read
    TooLarge,   // a regular file of more than the bytes asked for
    // A symbolic link that belongs neither to this process's user nor to
    // root: in a folder that others may write, it may have been planted to
    // make us read or write a file of their choosing. Not followed.
    ForeignLink,
};

struct FileContent {
    ReadOutcome outcome = ReadOutcome::Missing;
    std::string bytes;
};

// Reads a regular file in full, if it holds no more than maxBytes; a larger
// one is not read at all (TooLarge, no bytes). Anything else under that name
// (a folder, a pipe, a device) and any read error count as Unreadable, never
// as Missing, so that a caller does not take them for an empty file. A
// link is followed only where a save would follow it (ForeignLink).
FileContent readWholeFile(const std::string& path, std::size_t maxBytes);

// Whether a save did its work, and if not, why, in a few words for a message.
struct SaveResult {
    bool saved = false;
    std::string problem; // empty when saved

    explicit operator bool() const { return saved; }
    static SaveResult done() { return {true, {}}; }
    static SaveResult failed(std::string problem) { return {false, std::move(problem)}; }
};

// The words of a ForeignLink refusal, for every message that reports one.
inline constexpr std::string_view ForeignLinkProblem =
    "it is a symbolic link owned by another user and is not followed";

// Replaces the file's content by bytes, keeping the permission bits (and,
// where allowed, the owner) of an existing file; a symbolic link of this
// process's user or of root is followed and stays a link, anyone else's is
// left alone and the save fails. An existing file is replaced only if this process could
// also write it in place: a read-only file, or someone else's that we may
// not write, keeps its content. If the folder refuses the temporary file but
// the file itself is writable, the file is rewritten in place instead, with
// its whole new size reserved first, so that a full disk leaves the old
// content. A target that exists but is not a regular file is left alone.
// Never throws.
SaveResult replaceFileContent(const std::string& path, std::string_view bytes);

#ifndef _WIN32
// The calls of a replace whose order and failures decide what a crash or a
// busy target leaves behind; tests watch them or make them fail.
// Names are in the folder the walk to the file holds (folder: its
// descriptor).
struct FileCalls {
    std::function<int(int fd)> fsync = ::fsync;
    std::function<int(int folder, const char* from, const char* to)> rename =
        [](int folder, const char* from, const char* to) {
            return ::renameat(folder, from, folder, to);
        };
    // The opens of the file and of its temporary; a test can put something
    // under the name just before one of them.
    std::function<int(int folder, const char* name, int flags, mode_t mode)> open =
        [](int folder, const char* name, int flags, mode_t mode) {
            return ::openat(folder, name, flags, mode);
        };
};
SaveResult replaceFileContent(const std::string& path, std::string_view bytes,
                              const FileCalls& calls);
#endif

} // namespace session
