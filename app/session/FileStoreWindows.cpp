// The session file store on Windows, with the same contract as on POSIX
// systems (FileStore.h): the new content goes in full to a temporary file
// beside the target, which then takes the target's place in one step.
//
// Windows differs where it matters to a racer: the read-only attribute is a
// clear "do not change this file", so such a file is never replaced (a
// rename over it would succeed where the folder allows it); and a file that
// another program holds open without sharing stays as it is.
#include "session/FileStore.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace session {

namespace fs = std::filesystem;

FileContent readWholeFile(const std::string& path, std::size_t maxBytes) {
    FileContent content;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status)) {
        content.outcome = ReadOutcome::Missing;
        return content;
    }
    std::ifstream file(path, std::ios::binary);
    if (!fs::is_regular_file(status) || !file) {
        content.outcome = ReadOutcome::Unreadable;
        return content;
    }
    if (fs::file_size(path, error) > maxBytes) {
        content.outcome = error ? ReadOutcome::Unreadable : ReadOutcome::TooLarge;
        return content;
    }
    content.bytes.assign(std::istreambuf_iterator<char>(file), {});
    content.outcome = file.bad() ? ReadOutcome::Unreadable : ReadOutcome::Read;
    if (file.bad())
        content.bytes.clear();
    return content;
}

namespace {

class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (valid())
            ::CloseHandle(handle_);
    }
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    bool close() {
        if (!valid())
            return true;
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return ::CloseHandle(handle) != 0;
    }

private:
    HANDLE handle_;
};

// Writes everything and flushes it to the disk; a full disk shows here.
bool writeAndFlush(Handle& file, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
        DWORD written = 0;
        if (!::WriteFile(file.get(), bytes.data(), chunk, &written, nullptr) || written == 0)
            return false;
        bytes.remove_prefix(written);
    }
    return ::FlushFileBuffers(file.get()) && file.close();
}

// Not atomic: a failure part-way leaves mixed content. Used only where the
// folder gives no room for a temporary file. The old length is cut off only
// after the new bytes are in, so a failed write never empties the file.
bool rewriteInPlace(const fs::path& target, std::string_view bytes) {
    Handle file(::CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return false;
    DWORD written = 0;
    for (std::string_view rest = bytes; !rest.empty(); rest.remove_prefix(written)) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1u << 20));
        if (!::WriteFile(file.get(), rest.data(), chunk, &written, nullptr) || written == 0)
            return false;
    }
    return ::SetEndOfFile(file.get()) && ::FlushFileBuffers(file.get()) && file.close();
}

// Creates a new, empty file beside the target that no one else uses. Sets
// name; GetLastError() tells why it failed.
HANDLE createTemporaryBeside(const fs::path& target, fs::path& name) {
    const std::wstring stem =
        (target.parent_path() / (L"." + target.filename().wstring())).wstring();
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = stem + L"." + std::to_wstring(::GetCurrentProcessId()) + L"." +
               std::to_wstring(attempt) + L".tmp";
        const HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS)
            return handle;
    }
    return INVALID_HANDLE_VALUE;
}

// The new file takes the old one's place in one rename. It carries the old
// file's attributes (a hidden file stays hidden), as the POSIX store keeps
// permission bits and owner; access rights come from the folder, as for any
// new file. Not ReplaceFileW: where it fails part-way it can leave a backup
// file of its own making in the folder.
bool moveIntoPlace(const fs::path& temporary, const fs::path& target, DWORD oldAttributes) {
    if (oldAttributes != INVALID_FILE_ATTRIBUTES)
        ::SetFileAttributesW(temporary.c_str(), oldAttributes | FILE_ATTRIBUTE_ARCHIVE);
    return ::MoveFileExW(temporary.c_str(), target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

bool isMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

} // namespace

namespace {

// The replace itself; on failure GetLastError() tells why, where Windows
// gave a reason.
bool replace(const std::string& path, std::string_view bytes) {
    try {
        fs::path target(path);
        std::error_code error;
        // A symbolic link stays a link: its file gets the new content.
        if (fs::is_symlink(target, error)) {
            target = fs::weakly_canonical(target, error);
            if (error)
                return false;
        }
        const DWORD attributes = ::GetFileAttributesW(target.c_str());
        const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
        if (!exists && !isMissing(::GetLastError()))
            return false;
        if (exists && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE |
                                     FILE_ATTRIBUTE_READONLY)))
            return false;

        fs::path temporaryName;
        Handle temporary(createTemporaryBeside(target, temporaryName));
        if (!temporary.valid()) {
            // Only a refusal of the folder; a full disk must not cost the
            // old content through a rewrite that cannot finish.
            if (exists && ::GetLastError() == ERROR_ACCESS_DENIED)
                return rewriteInPlace(target, bytes);
            return false;
        }
        if (!writeAndFlush(temporary, bytes) ||
            !moveIntoPlace(temporaryName, target, exists ? attributes : INVALID_FILE_ATTRIBUTES)) {
            temporary.close();
            ::DeleteFileW(temporaryName.c_str());
            return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

SaveResult replaceFileContent(const std::string& path, std::string_view bytes) {
    ::SetLastError(ERROR_SUCCESS);
    if (replace(path, bytes))
        return SaveResult::done();
    const DWORD error = ::GetLastError();
    if (error == ERROR_SUCCESS)
        return SaveResult::failed("it is read-only or not a regular file");
    return SaveResult::failed(std::system_category().message(static_cast<int>(error)));
}

} // namespace session
