// The session file store for systems without POSIX file calls (Windows):
// the same contract, built on the standard library. The new content goes to
// a temporary file beside the target, which then replaces it in one rename.
#include "FileStore.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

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

bool writeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.flush();
    return static_cast<bool>(file);
}

} // namespace

bool replaceFileContent(const std::string& path, std::string_view bytes) {
    try {
        std::error_code error;
        const fs::path target(path);
        const bool exists = fs::exists(target, error);
        if (exists && !fs::is_regular_file(target, error))
            return false;
        fs::path temporary = target;
        temporary += ".tmp";
        if (!writeFile(temporary, bytes)) {
            fs::remove(temporary, error);
            // The folder refuses new files: the file itself may still take them.
            return exists && writeFile(target, bytes);
        }
        if (exists)
            fs::permissions(temporary, fs::status(target).permissions(), error);
        fs::rename(temporary, target, error);
        if (error) {
            fs::remove(temporary, error);
            return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace session
