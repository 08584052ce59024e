// A car's total time in a race: from the race's start, its first crossing
// of the line by any car, to the car's latest passage, on the unit's clock.
// One rule for the report of a race file and the records of the same race,
// so that the totals of cars on the same lap stand in the order of the
// standings wherever they are read.
#pragma once

#include "timing/cars.h"

#include <cstdint>
#include <optional>

namespace timing {

// From start to passage, across the clock's wrap; none when the unit's
// times put the passage before the start.
constexpr std::optional<std::int64_t> raceTimeSince(std::int32_t start, std::int32_t passage) {
    const std::int32_t since = lapDifference(passage, start);
    return since < 0 ? std::nullopt : std::optional<std::int64_t>(since);
}

} // namespace timing
