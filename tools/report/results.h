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
    // From the race's start (the record's first passage, where the race
    // starts its clock) to the car's latest passage, so that the totals of
    // cars on the same lap stand in the order of the standings. None before
    // the car's second passage.
    std::optional<std::int64_t> totalTime;
    // The unit's clock went back before the car's latest passage (see
    // clock_break.h): its total, and its gap in seconds, cannot be told.
    bool timeUnknown = false;
    bool gapUnknown = false;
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
    std::optional<std::int64_t> totalTime; // from the race's start to its finish
    std::optional<timing::Gap> gap;        // to the winner; none for the winner
    std::optional<std::int32_t> bestLap;   // over the laps that count, up to the finish
    bool finished = false;
    bool timeUnknown = false; // as in CarStanding
    bool gapUnknown = false;
};

// The final classification of a record with a place column: the finished
// cars by laps, then in the order their finishing passages arrived (the
// order of the file: where the unit's times contradict each other, the
// order of arrival decides, so the first car to finish stays the winner);
// then the others by the standings' rule. Places in the file count only as
// "finished": a line keeps the place it had when it was written.
std::vector<Classified> classification(const RaceData& race);

// The classification as a text table with a header line; times in seconds,
// "nicht im Ziel" for the cars that did not finish; in a race broken off,
// their gaps as they stood at the break.
std::string classificationTable(const std::vector<Classified>& classified, bool brokenOff = false);

// What ovalis-report prints of a record: for a race that ends its
// classification, headed "Rennen abgebrochen um 20:14:02" when it was broken
// off; else the standings. Then, if the unit's clock went back, the note
// that says where.
std::string reportText(const RaceData& race);

} // namespace report
