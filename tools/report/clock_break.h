// Where the unit's clock went back in a record: the unit was switched off
// and on (or another unit took over), and its times start again from 0. A
// car cannot cross the line before it crossed it last, so the first row of
// a car earlier than the car's own row before shows it. From that row on,
// the unit's times share no origin with the race's start: a total or a gap
// in seconds taken across it would be a number that nobody drove.
#pragma once

#include "report/race_csv.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace report {

struct ClockBreak {
    std::size_t row = 0;     // the first row on the other clock, in RaceData::rows
    int car = 0;             // whose passage showed it
    std::int32_t before = 0; // the car's passage before, on the race's clock
    std::int32_t after = 0;  // its passage at row, on the other clock
};

// The first place the clock went back, if any. The wrap of the unit's
// 32-bit clock runs forward.
std::optional<ClockBreak> clockBreakOf(const RaceData& race);

// The table's mark for a time that cannot be told, and the note after the
// table that says why.
inline constexpr const char* UnknownTime = "?";
std::string clockBreakNote(const ClockBreak& clockBreak);

} // namespace report
