// The numbers of the standings page: seconds with three fixed decimals, so
// that the columns line up on a TV ("7.950" under "12.400", not "7.95"),
// with the window's decimal separator. The window keeps its own rule.
#pragma once

#include "timing/standings.h"

#include <cstdint>
#include <optional>
#include <string>

namespace timing {

// "7.950", "-0.500", "123.456"; the separator as the window shows it.
std::string fixedSecondsText(std::int32_t milliseconds, const std::string& decimalSeparator);

// "+3.840" on the same lap, "+1 Runde" / "+2 Runden" behind; empty for the
// leader.
std::string fixedGapText(const std::optional<Gap>& gap, const std::string& decimalSeparator);

} // namespace timing
