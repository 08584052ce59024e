// What a session's result is redone from: its kind and rule, the grid, the
// start, every passage, the penalties, the laps taken back and an abort.
// The live race control keeps one, the race file writes one down and the
// report reads one back, so that the page and the report classify a
// session by the same rule from the same facts.
#pragma once

#include "timing/programme.h"
#include "timing/race.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace timing {

enum class PenaltyKind { FiveSeconds, TenSeconds, LapOff };

struct Penalty {
    int car = 0;
    PenaltyKind kind = PenaltyKind::FiveSeconds;
    std::string reason; // may be empty
};

// 5000, 10000; 0 for a lap taken off.
std::int32_t penaltyMillis(PenaltyKind kind);

// "+5 s Frühstart", "+10 s", "-1 Runde Abkürzung": as the classification lists it.
std::string penaltyText(const Penalty& penalty);

inline constexpr const char* JumpStartReason = "Frühstart";

struct LoggedPassage {
    int car = 0;
    std::int32_t unitTime = 0;
    // False for a passage whose lap came to 0 ms or less: the car's next
    // lap is timed from it, and nothing else of the car changes.
    bool counted = true;
    // Taken back with "Runde streichen": as if the car had not crossed.
    bool struck = false;
    std::int64_t at = 0; // the owner's steady clock
};

struct SessionLog {
    Session session;
    std::vector<int> grid; // the cars in their starting order; empty: none
    // The lights went out, on the unit's clock; none: the first crossing
    // starts the session's clock, as without a countdown.
    std::optional<std::int32_t> start;
    std::vector<LoggedPassage> passages; // in the order they came
    std::vector<Penalty> penalties;
    std::vector<int> jumpStarts; // each car once, in the order they jumped
    bool aborted = false;

    // "Runde streichen": takes back the car's latest passage that completed
    // a lap, so that its next lap is timed from the one before. Its unit
    // time, or none when the car has completed no lap.
    std::optional<std::int32_t> strike(int car);
    // The same, named by its unit time, as a file keeps it.
    bool strikeAt(int car, std::int32_t unitTime);
};

// One car's session as the log tells it, laps taken back left out.
struct CarRun {
    bool crossed = false;
    std::int32_t laps = -1;         // as the car table counts: passages - 1
    std::int32_t latestPassage = 0; // unit's clock
    std::int32_t previous = 0;      // the passage the next lap is timed from
    std::int32_t lastLap = 0;
    // The laps that count for the best lap: from the second on and longer
    // than 0 ms, as the window takes its best lap; with when they ended.
    std::vector<std::pair<std::int32_t, std::int32_t>> timedLaps; // lap, unit time at its end
    // The shortest of them, the first driven of equal ones.
    std::optional<std::pair<std::int32_t, std::int32_t>> best;
    bool finished = false;          // a race's or a timed session's flag
    std::int32_t finishPassage = 0; // unit's clock
};

struct Replayed {
    std::array<CarRun, LastCar + 1> cars{};
    std::int32_t origin = 0; // the session's clock starts here, unit's clock
    bool any = false;        // some car crossed
};

// Feeds one passage to race and the runs; what it changed in the race.
// start: the log's; the runs' origin is taken at the first passage.
RaceNews feed(Replayed& runs, const std::optional<std::int32_t>& start, const LoggedPassage& p,
              Race& race);

// Feeds the log's passages (laps taken back left out) to race, a fresh
// race of the session's rule, and returns each car's run. A car's laps
// after its flag count for nothing.
Replayed replay(const SessionLog& log, Race& race);

} // namespace timing
