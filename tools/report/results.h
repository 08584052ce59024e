// The standings of a race record: per car its laps, gap, best lap, average
// lap and total time, in race order.
#pragma once

#include "report/race_csv.h"
#include "timing/standings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace report {

struct CarStanding {
    int car = 0;
    std::string driver;             // the last name recorded for the car
    std::int32_t laps = 0;          // the lap count of its last passage
    std::int32_t latestPassage = 0; // the unit's time of its last passage
    std::optional<timing::Gap> gap; // to the leader; none for the leader
    // Over the laps that count: from the car's second lap on (the first
    // starts wherever the car stood) and longer than 0 ms, as the window
    // takes its best lap.
    std::optional<std::int32_t> bestLap;
    std::optional<double> averageLap;
    // From its first to its last passage in the record. None before the
    // second passage.
    std::optional<std::int64_t> totalTime;
};

// One result per car that passed, in race order: the standings rule the
// live scoreboard shows too (more laps first, then who completed the lap
// first on the unit's clock).
std::vector<CarStanding> standings(const RaceData& race);

// The standings as a text table with a header line; times in seconds.
std::string resultsTable(const std::vector<CarStanding>& results);

// One car of a race that ended, as its record's place column tells.
struct Classified {
    int place = 0;
    int car = 0;
    std::string driver;
    std::int32_t laps = 0;                 // at its finish, or where it stands
    std::optional<std::int64_t> totalTime; // from its first passage to its finish
    std::optional<timing::Gap> gap;        // to the winner; none for the winner
    std::optional<std::int32_t> bestLap;   // over the laps that count, up to the finish
    bool finished = false;
};

// The final classification of a record with a place column: the race's own
// rule (finished cars by laps, then who crossed first; then the others by
// the standings' rule).
std::vector<Classified> classification(const RaceData& race);

// The classification as a text table with a header line; times in seconds,
// "nicht im Ziel" for the cars that did not finish.
std::string classificationTable(const std::vector<Classified>& classified);

} // namespace report
