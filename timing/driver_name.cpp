#include "timing/driver_name.h"

namespace timing {

namespace {

// A tab, a line break or any other control character at either end is as
// empty as a blank: a name pasted with its line break stays the same name.
bool isBlank(char c) {
    return static_cast<unsigned char>(c) <= 0x20 || c == '\x7f';
}

} // namespace

std::string driverName(int car, std::string_view name) {
    std::size_t first = 0;
    std::size_t end = name.size();
    while (first < end && isBlank(name[first]))
        ++first;
    while (end > first && isBlank(name[end - 1]))
        --end;
    if (first == end)
        return "Auto " + std::to_string(car);
    return std::string(name.substr(first, end - first));
}

const std::string& FileDriverNames::of(int car) const {
    static const std::string none;
    return car >= FirstFileNamedCar && car <= LastFileNamedCar ? names_[slotOf(car)] : none;
}

} // namespace timing
