// The race file on Windows, with Win32 calls as the session file store
// uses them. The file is shared for reading (a spreadsheet may look in
// during the race) and for deleting, so that a racer who deletes it meets
// the same as on Linux: the record notices (the file is delete-pending, or
// from Windows 10 on its name is gone at once) and goes on in a new file.
#include "record/RecordFile.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <string>

namespace record {

namespace fs = std::filesystem;

namespace {

std::string utf8(const std::wstring& text) {
    if (text.empty())
        return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string bytes(std::size_t(std::max(size, 0)), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), bytes.data(), size, nullptr,
                          nullptr);
    return bytes;
}

// The system's message in the user's language (language 0: the thread's,
// then the user's, then the system's default), without its line end.
Failure failureOf(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length ? std::wstring(buffer, length) : L"Error " + std::to_wstring(error);
    ::LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.pop_back();
    return {error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS, utf8(text)};
}

HANDLE handleOf(void* handle) {
    return handle ? static_cast<HANDLE>(handle) : INVALID_HANDLE_VALUE;
}

bool identityOf(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
    return ::GetFileInformationByHandle(handle, &info) != 0;
}

bool sameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

bool isMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

} // namespace

RecordFolder::~RecordFolder() = default;

bool RecordFolder::make(const fs::path& folder, Failure& failure) {
    path_ = folder;
    // Each missing folder from the top down, so the failure is the system's
    // own for the one that could not be made.
    fs::path made;
    for (const fs::path& part : folder) {
        made /= part;
        if (!part.has_filename() || made == made.root_name() || made == made.root_path())
            continue;
        if (::CreateDirectoryW(made.c_str(), nullptr))
            continue;
        const DWORD error = ::GetLastError();
        const DWORD attributes = ::GetFileAttributesW(made.c_str());
        if (error == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        failure = failureOf(error == ERROR_ALREADY_EXISTS ? ERROR_DIRECTORY : error);
        return false;
    }
    return true;
}

std::string pathText(const fs::path& path) {
    return utf8(path.wstring());
}

RecordFile::~RecordFile() {
    close();
}

bool RecordFile::create(const RecordFolder& folder, const std::string& name, Failure& failure) {
    close();
    const fs::path path = folder.path() / name;
    // CREATE_NEW: a file of that name is never overwritten. No DELETE
    // access here: every reader would then have to share deleting, and a
    // spreadsheet opening the file during the race does not.
    const HANDLE handle =
        ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        failure = failureOf(::GetLastError());
        return false;
    }
    handle_ = handle;
    path_ = path;
    return true;
}

bool RecordFile::isOpen() const {
    return handleOf(handle_) != INVALID_HANDLE_VALUE;
}

std::size_t RecordFile::write(std::string_view bytes, Failure& failure) {
    const DWORD chunk = DWORD(std::min<std::size_t>(bytes.size(), 1u << 20));
    DWORD written = 0;
    if (::WriteFile(handleOf(handle_), bytes.data(), chunk, &written, nullptr) && written > 0)
        return written;
    failure = failureOf(written == 0 && ::GetLastError() == ERROR_SUCCESS ? ERROR_DISK_FULL
                                                                          : ::GetLastError());
    return 0;
}

bool RecordFile::sync(Failure& failure) {
    if (::FlushFileBuffers(handleOf(handle_)))
        return true;
    failure = failureOf(::GetLastError());
    return false;
}

namespace {

// The file the name leads to now, opened with the given access, or none.
// missing tells whether the name leads nowhere.
HANDLE openNamed(const fs::path& path, DWORD access, bool& missing) {
    const HANDLE named =
        ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    missing = named == INVALID_HANDLE_VALUE && isMissing(::GetLastError());
    return named;
}

} // namespace

bool RecordFile::stillNamed() const {
    FILE_STANDARD_INFO standard{};
    if (::GetFileInformationByHandleEx(handleOf(handle_), FileStandardInfo, &standard,
                                       sizeof standard) &&
        (standard.DeletePending || standard.NumberOfLinks == 0))
        return false;
    BY_HANDLE_FILE_INFORMATION ours{};
    if (!identityOf(handleOf(handle_), ours))
        return true;
    bool missing = false;
    const HANDLE named = openNamed(path_, 0, missing);
    if (named == INVALID_HANDLE_VALUE)
        return !missing;
    BY_HANDLE_FILE_INFORMATION theirs{};
    const bool known = identityOf(named, theirs);
    ::CloseHandle(named);
    return !known || sameFile(ours, theirs);
}

void RecordFile::close(bool removeIfOurs) {
    const HANDLE handle = handleOf(handle_);
    if (handle == INVALID_HANDLE_VALUE)
        return;
    BY_HANDLE_FILE_INFORMATION ours{};
    const bool knownOurs = removeIfOurs && identityOf(handle, ours);
    ::CloseHandle(handle);
    handle_ = nullptr;
    if (!knownOurs)
        return;
    // The file under the name, opened for deleting, is marked through that
    // handle only once it shows to be ours: another file put under the name
    // is never touched, and ours, moved to another name, is kept.
    bool missing = false;
    const HANDLE named = openNamed(path_, DELETE, missing);
    if (named == INVALID_HANDLE_VALUE)
        return;
    BY_HANDLE_FILE_INFORMATION theirs{};
    if (identityOf(named, theirs) && sameFile(ours, theirs)) {
        FILE_DISPOSITION_INFO disposition{TRUE};
        ::SetFileInformationByHandle(named, FileDispositionInfo, &disposition, sizeof disposition);
    }
    ::CloseHandle(named);
}

} // namespace record
