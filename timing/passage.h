// What one poll reply means for the car table.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace timing {

struct Passage {
    std::int32_t car = 0;
    std::int32_t time = 0; // ms on the control unit's clock
};

// The passage a reply reports, if it is a valid telegram of a car in the
// table. Replies of 14 bytes or more, shorter than 12 bytes, with a wrong
// checksum, or of car numbers 0 and 9 to 15 report none.
std::optional<Passage> passageFromReply(std::string_view reply);

} // namespace timing
