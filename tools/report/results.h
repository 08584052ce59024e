// The standings of a race record: per car its laps, gap, best lap, average
// lap and total time, in race order.
#pragma once

#include "race_csv.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace report {

struct CarResult {
    int car = 0;
    std::string driver;             // the last name recorded for the car
    std::int32_t laps = 0;          // the lap count of its last passage
    std::int32_t latestPassage = 0; // the unit's time of its last passage
    // Behind the leader: whole laps, or on the same lap the time between the
    // leader's latest passage and this car's. None for the leader.
    std::optional<std::int32_t> lapsBehind;
    std::optional<std::int64_t> timeBehind;
    // Over the laps that count: from the car's second lap on (the first
    // starts wherever the car stood) and longer than 0 ms, as the window
    // takes its best lap.
    std::optional<std::int32_t> bestLap;
    std::optional<double> averageLap;
    // From its first to its last passage in the record. None before the
    // second passage.
    std::optional<std::int64_t> totalTime;
};

// One result per car that passed, in race order (see placeCars).
std::vector<CarResult> standings(const RaceData& race);

// Sorts by laps (more first), then by the unit's time of the latest passage
// (earlier first: that car completed the lap first), then car number; and
// sets each car's gap to the leader.
void placeCars(std::vector<CarResult>& results);

// The standings as a text table with a header line; times in seconds.
std::string resultsTable(const std::vector<CarResult>& results);

} // namespace report
