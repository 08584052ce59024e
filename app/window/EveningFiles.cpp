/*
 * Finds an evening's session files by their names and reads them into session logs. Both searches
 * go through newestSessionFiles and differ only in the test they apply to the start stamp; it
 * sorts the matches by start and keeps the newest. readEvening takes the chosen files in the given
 * order, and one it cannot read costs a problem line, not the evening.
 */
#include "window/EveningFiles.h"

#include "report/race_csv.h"
#include "report/session.h"
#include "timing/race_record_line.h"
#include "timing/session_record.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace evening_files {

namespace {

// "2027-01-04_20-04-31[_2]_qualifying.csv": when it was started (its stamp,
// then the copy of that second), or none for any other name.
struct Started {
    // The defaulted comparison goes by field order, stamp first and then copy. Stamps have a fixed
    // width, so their text order is their time order.
    std::string stamp;
    int copy = 1;
    auto operator<=>(const Started&) const = default;
};

bool digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](unsigned char c) { return std::isdigit(c) != 0; });
}

std::optional<Started> startedOf(const std::string& name) {
    constexpr std::size_t StampLength = 19; // 2027-01-04_20-04-31
    constexpr std::string_view Extension = ".csv";
    // A name needs at least 24 characters (19 + 4 + 1), which keeps the index and the substr
    // arguments below in range.
    if (name.size() <= StampLength + Extension.size() ||
        !timing::isFileStamp(std::string_view(name).substr(0, StampLength)) ||
        name[StampLength] != '_' ||
        name.compare(name.size() - Extension.size(), Extension.size(), Extension) != 0)
        return {};
    const std::string_view rest = std::string_view(name).substr(
        StampLength + 1, name.size() - StampLength - 1 - Extension.size());
    // For "2027-01-04_20-04-31_2_qualifying.csv" rest is "2_qualifying", giving copy 2 and kind
    // "qualifying"; with no underscore, rest is the kind and copy stays 1.
    const std::size_t underscore = rest.find('_');
    Started started{name.substr(0, StampLength), 1};
    std::string_view kind = rest;
    if (underscore != std::string_view::npos) {
        const std::string_view copy = rest.substr(0, underscore);
        // Checked before stoi, which throws on a text without digits and on overflow; four digits
        // end at 9999.
        if (!digits(copy) || copy.size() > 4)
            return {};
        started.copy = std::stoi(std::string(copy));
        kind = rest.substr(underscore + 1);
    }
    if (!timing::kindOfWord(kind))
        return {};
    return started;
}

// The newest `count` of the folder's session files whose start `takes`.
template <typename Takes>
std::vector<fs::path> newestSessionFiles(const fs::path& folder, int count, Takes takes) {
    std::vector<std::pair<Started, fs::path>> found;
    std::error_code error;
    // A folder that cannot be opened gives an empty list, not an exception. An error on one entry
    // skips just that entry, as a successful increment clears it.
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (!entry->is_regular_file(error))
            continue;
        std::optional<Started> started = startedOf(entry->path().filename().string());
        if (started && takes(started->stamp))
            found.emplace_back(std::move(*started), entry->path());
    }
    std::sort(found.begin(), found.end());
    // A negative count becomes 0. With 5 files found and a count of 3, the loop starts at the
    // third, so the oldest of those kept comes first.
    const std::size_t kept = std::min(found.size(), std::size_t(std::max(count, 0)));
    std::vector<fs::path> files;
    for (auto it = found.end() - std::ptrdiff_t(kept); it != found.end(); ++it)
        files.push_back(it->second);
    return files;
}

} // namespace

std::vector<fs::path> eveningFiles(const fs::path& folder, const std::string& day, int count) {
    return newestSessionFiles(folder, count, [&](const std::string& stamp) {
        // The underscore rules out a partial day: "2027-01-0" is a prefix of the stamp, but a "4"
        // follows it.
        return stamp.size() > day.size() && stamp.compare(0, day.size(), day) == 0 &&
               stamp[day.size()] == '_';
    });
}

std::vector<fs::path> eveningFilesSince(const fs::path& folder, const std::string& since,
                                        int count) {
    return newestSessionFiles(folder, count,
                              [&](const std::string& stamp) { return stamp >= since; });
}

Read readEvening(const std::vector<fs::path>& files) {
    Read read;
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            read.problems.push_back(file.filename().string() + " nicht lesbar");
            continue;
        }
        std::variant<report::RaceData, std::string> race = report::readRaceRecord(in);
        if (const std::string* why = std::get_if<std::string>(&race)) {
            read.problems.push_back(file.filename().string() + " nicht gelesen (" + *why + ")");
            continue;
        }
        read.logs.push_back(report::sessionLogOf(std::get<report::RaceData>(race)));
    }
    return read;
}

} // namespace evening_files
