// The race file of a session of the programme: the record's columns and
// the place, then one more column named after the session's kind
// ("training", "qualifying", "race"), which holds the marks of the race
// director's side. A passage leaves it empty; a mark row leaves the
// passage's numbers empty and names the mark there:
//
//   time,car,driver,unit_ms,lap_ms,laps,best_lap_ms,place,race
//   2027-01-04T20:10:00.000,,,,,,,,session Race 10 Laps +5s
//   2027-01-04T20:10:00.000,,,,,,,,grid 3 1 2
//   2027-01-04T20:10:04.100,3,,,,,,,jumpstart
//   2027-01-04T20:10:04.100,3,,,,,,,penalty +5s Frühstart
//   2027-01-04T20:10:06.000,,,81234,,,,,start
//   2027-01-04T20:10:09.130,1,Anna,84370,,0,,,
//   2027-01-04T20:12:00.000,2,,95020,,,,,strike
//   2027-01-04T20:13:00.000,,,,,,,,yellow
//   2027-01-04T20:13:20.000,,,,,,,,clear
//   2027-01-04T20:14:00.000,,,,,,,,aborted
//
// With them the file alone gives back the session's log and so its
// classification. The unit_ms of "start" is the lights out on the unit's
// clock; of "strike", the passage taken back.
#pragma once

#include "timing/race_record_line.h"
#include "timing/session_log.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace timing {

// "training", "qualifying", "race".
std::string_view kindWord(SessionKind kind);
std::optional<SessionKind> kindOfWord(std::string_view word);

// 2027-01-04_20-04-31_qualifying.csv; 2027-01-04_20-04-31_2_race.csv for
// the second started in the same second.
std::string sessionFileName(const LocalTime& start, SessionKind kind, int copy = 1);

// The header row, CR LF included.
std::string sessionHeader(SessionKind kind);
// A passage's row, CR LF included.
std::string sessionPassageLine(const RecordedPassage& passage);

struct SessionMark {
    enum class Kind { Session, Grid, Start, JumpStart, Penalty, Strike, Yellow, Clear, Aborted };
    Kind kind = Kind::Start;
    int car = 0;                          // JumpStart, Penalty, Strike
    std::optional<std::int32_t> unitTime; // Start, Strike
    Session session;                      // Session
    std::vector<int> grid;                // Grid
    Penalty penalty;                      // Penalty (its car is car)

    static SessionMark of(Kind kind, int car = 0, std::optional<std::int32_t> unitTime = {}) {
        SessionMark mark;
        mark.kind = kind;
        mark.car = car;
        mark.unitTime = unitTime;
        return mark;
    }
};

// A mark's row, CR LF included.
std::string markLine(const LocalTime& wallClock, const SessionMark& mark);

// The mark of a row's fields (car, unit_ms, the mark column), or why it is
// none.
std::variant<SessionMark, std::string> markOf(std::string_view car, std::string_view unitTime,
                                              std::string_view text);

// What the mark adds to a log read back; false for a strike of a passage
// the log does not hold.
bool applyMark(SessionLog& log, const SessionMark& mark);

} // namespace timing
