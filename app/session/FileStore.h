// Whole-file reading and replacing for the session file. The replace never
// leaves a mixture of old and new content behind: the new content is written
// in full to a temporary file beside the target and then renamed over it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace session {

enum class ReadOutcome {
    Read,       // the file's bytes were read in full
    Missing,    // no file of that name
    Unreadable, // something is there but its content could not be read
    TooLarge,   // a regular file of more than the bytes asked for
};

struct FileContent {
    ReadOutcome outcome = ReadOutcome::Missing;
    std::string bytes;
};

// Reads a regular file in full, if it holds no more than maxBytes; a larger
// one is not read at all (TooLarge, no bytes). Anything else under that name
// (a folder, a pipe, a device) and any read error count as Unreadable, never
// as Missing, so that a caller does not take them for an empty file.
FileContent readWholeFile(const std::string& path, std::size_t maxBytes);

// Replaces the file's content by bytes, keeping the permission bits (and,
// where allowed, the owner) of an existing file; a symbolic link is followed
// and stays a link. An existing file is replaced only if this process could
// also write it in place: a read-only file, or someone else's that we may
// not write, keeps its content. If the folder refuses the temporary file but
// the file itself is writable, the file is rewritten in place instead, with
// its whole new size reserved first, so that a full disk leaves the old
// content. A target that exists but is not a regular file is left alone.
// Returns false on any failure; never throws.
bool replaceFileContent(const std::string& path, std::string_view bytes);

} // namespace session
