// One race file as the operating system holds it: made new (never over a
// file that is there) in its folder, written, synced, checked against its
// name and removed only while the name still leads to it. The two systems differ
// below this line only; RaceRecord reads the same on both.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace record {

// The system's own text for why a call failed, in the user's language (on
// Linux the messages of the C library under the locale the program set).
struct Failure {
    bool exists = false; // the name was taken
    std::string reason;
};

// The folder the race files are made in. Made, with the folders above it
// that are missing, and held while a file is made in it: on Linux by a
// descriptor of the very folder the way led to, so that the file lands
// there even if a name on the way is swapped for a link meanwhile.
class RecordFolder {
public:
    RecordFolder() = default;
    RecordFolder(const RecordFolder&) = delete;
    RecordFolder& operator=(const RecordFolder&) = delete;
    ~RecordFolder();

    // Makes folder where missing. A link is followed as for the session
    // file: only one of this process's user or of root, at every step of
    // the way (on Windows links are not looked at). False with the reason
    // set when it cannot.
    bool make(const std::filesystem::path& folder, Failure& failure);
    // Where the folder is, with the links on the way followed.
    const std::filesystem::path& path() const { return path_; }

private:
    friend class RecordFile;
#if !defined(_WIN32)
    int fd_ = -1;
#endif
    std::filesystem::path path_;
};

// The path as UTF-8 text, for status lines.
std::string pathText(const std::filesystem::path& path);

class RecordFile {
public:
    RecordFile() = default;
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;
    ~RecordFile();

    // Makes name in folder as a new, empty file open for writing; a name
    // that is taken (a file of an earlier run, a link, a folder) is left as
    // it is and reported with exists set.
    bool create(const RecordFolder& folder, const std::string& name, Failure& failure);
    bool isOpen() const;
    const std::filesystem::path& path() const { return path_; }

    // Hands some of bytes to the system: how many it took, 0 when it took
    // none (failure says why; a full disk included).
    std::size_t write(std::string_view bytes, Failure& failure);
    bool sync(Failure& failure);
    // False once the file has lost its name: deleted, its folder deleted,
    // or another file put under the name. A check that cannot be made
    // (a folder without read rights) counts as still named.
    bool stillNamed() const;
    // Closes the file; with removeIfOurs, also removes it, but only while
    // the name still leads to this very file.
    void close(bool removeIfOurs = false);

private:
#if defined(_WIN32)
    void* handle_ = nullptr; // INVALID_HANDLE_VALUE or nullptr: none
#else
    int fd_ = -1;
    int folder_ = -1; // the folder it was made in, where its name is looked up
    std::string name_;
#endif
    std::filesystem::path path_;
};

} // namespace record
