// The sessions that ended this evening, read back from their race files at
// start-up, so that a restart of Ovalis mid-evening keeps the grid of the
// next race and the evening's table. The files are read by the report's own
// reader: one rule for what a race file says.
#pragma once

#include "timing/session_log.h"

#include <filesystem>
#include <string>
#include <vector>

namespace evening_files {

// The evening's race files: the session files (their kind in the name) of
// the folder whose names begin with the day ("2027-01-04"), in the order
// they were started, the newest `count` of them.
std::vector<std::filesystem::path> eveningFiles(const std::filesystem::path& folder,
                                                const std::string& day, int count);
// The same for an evening that began at `since` (a start stamp,
// "2027-01-04_19-58-12"): the session files started then or later,
// whatever day, so that an evening across midnight keeps the sessions
// before it.
std::vector<std::filesystem::path> eveningFilesSince(const std::filesystem::path& folder,
                                                     const std::string& since, int count);

struct Read {
    std::vector<timing::SessionLog> logs; // in the files' order
    std::vector<std::string> problems;    // one line per file left out
};

// Each file's session log; a file that cannot be read is left out, with a
// line that names it and why.
Read readEvening(const std::vector<std::filesystem::path>& files);

} // namespace evening_files
