// What the records database is told, in the order it happened: a session
// begun, a passage, a lap taken back, a session ended with its
// classification. Plain values, made on the window's thread and written on
// the record's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace history {

// A session's number among those of one writer; the database gives it its
// row when it is written.
using SessionNumber = int;

struct SessionStart {
    SessionNumber session = 0;
    std::string kind;    // "training", "qualifying", "race"
    std::string rule;    // "Laps=20", "Minutes=10"; empty: open practice
    std::string started; // ISO local time
    std::string evening; // ISO date
    std::string key;     // timing::sessionKey of its first passage
};

struct Passage {
    SessionNumber session = 0;
    int car = 0;
    std::string driver;
    std::int32_t lapNumber = 0;      // the lap count after the passage
    std::optional<std::int32_t> lap; // none for a car's first passage
    std::int32_t unitTime = 0;
    std::string wallClock; // ISO local time
};

// "Runde streichen": the car's passage of the session at the unit's time
// was a ghost. Its lap counts for no figure, the car's later laps of the
// session count one less, and the next one is timed from the passage
// before the ghost.
struct Strike {
    SessionNumber session = 0;
    int car = 0;
    std::int32_t unitTime = 0;
    // The view's number for the figures it waits for once the strike is
    // written; 0: it waits for none.
    int asked = 0;
};

struct ClassifiedRow {
    int place = 0;
    int car = 0;
    std::string driver;
    std::int32_t laps = 0;
    std::optional<std::int64_t> totalTime;
    std::optional<std::int32_t> bestLap;
    bool finished = false;
    bool operator==(const ClassifiedRow&) const = default;
};

struct SessionEnd {
    SessionNumber session = 0;
    std::string ended; // ISO local time
    bool aborted = false;
    std::vector<ClassifiedRow> rows; // in place order
};

using Change = std::variant<SessionStart, Passage, Strike, SessionEnd>;

} // namespace history
