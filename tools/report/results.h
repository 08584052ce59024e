// The standings of a race record: per car its laps, best lap, average lap
// and total time, in race order.
#pragma once

#include "race_csv.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace report {

struct CarResult {
    int car = 0;
    std::string driver;    // the last name recorded for the car
    std::int32_t laps = 0; // the lap count of its last passage
    std::optional<std::int32_t> bestLap;
    // From its first to its last passage in the record; with the laps
    // between them, the average. None before the second passage.
    std::optional<std::int64_t> totalTime;
    std::optional<double> averageLap;
};

// One result per car that passed, sorted by laps (most first), then total
// time (least first), then car number.
std::vector<CarResult> standings(const std::vector<RecordRow>& rows);

// The standings as a text table with a header line; times in seconds.
std::string resultsTable(const std::vector<CarResult>& results);

} // namespace report
