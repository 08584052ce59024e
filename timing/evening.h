// An evening of sessions (practice, qualifying, races) and the table that
// adds its races up: points by place, wins and each driver's best lap.
// Pure values, so that the live page, the printed report and the records
// across evenings add an evening up by the same rule.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace timing {

enum class SessionKind { Training, Qualifying, Race };

// A race's points for a place: 10, 8, 6, 5, 4, 3, 2, 1; none from ninth on.
int racePoints(int place);

// One session's final classification, as the evening's table reads it.
struct SessionResult {
    SessionKind kind = SessionKind::Race;
    bool aborted = false; // broken off: its places count for nothing
    struct Entry {
        std::string driver;
        int place = 0; // 1-based, in the session's classification
        bool finished = false;
        std::optional<std::int32_t> bestLap; // ms
    };
    std::vector<Entry> entries; // in the classification's order
};

struct EveningRow {
    std::string driver;
    int points = 0;
    int wins = 0;
    int races = 0;                       // races driven that were not broken off
    std::optional<std::int32_t> bestLap; // of every session of the evening, ms
};

// Every driver of the evening: most points first, then most wins, then the
// faster best lap, then by name. Points and wins come from races that were
// not broken off; best laps from every session.
std::vector<EveningRow> eveningTable(const std::vector<SessionResult>& sessions);

} // namespace timing
