#include "timing/board_text.h"

namespace timing {

std::string fixedSecondsText(std::int32_t milliseconds, const std::string& decimalSeparator) {
    // In whole numbers: no rounding of a binary fraction, and the most
    // negative lap has no positive counterpart in 32 bits.
    const std::int64_t ms = milliseconds;
    const std::uint64_t size = static_cast<std::uint64_t>(ms < 0 ? -ms : ms);
    std::string fraction = std::to_string(size % 1000);
    fraction.insert(0, 3 - fraction.size(), '0');
    std::string text = ms < 0 ? "-" : "";
    return text.append(std::to_string(size / 1000)).append(decimalSeparator).append(fraction);
}

std::string fixedGapText(const std::optional<Gap>& gap, const std::string& decimalSeparator) {
    if (!gap || gap->laps > 0)
        return gapText(gap, decimalSeparator);
    std::string text = "+";
    return text.append(fixedSecondsText(gap->milliseconds, decimalSeparator));
}

} // namespace timing
