/*
 * Trims an entered name, falls back to "Auto" and the number when nothing is left, and builds the
 * spoken form on that result, so both forms share one trimming rule.
 */
#include "timing/driver_name.h"

#include <algorithm>

namespace timing {

std::string driverName(int car, std::string_view enteredName) {
    std::size_t first = 0;
    std::size_t end = enteredName.size();
    while (first < end && isBlankOrControl(enteredName[first]))
        ++first;
    while (end > first && isBlankOrControl(enteredName[end - 1]))
        --end;
    if (first == end)
        return "Auto " + std::to_string(car);
    return std::string(enteredName.substr(first, end - first));
}

std::string spokenName(int car, std::string_view enteredName) {
    std::string name = driverName(car, enteredName);
    std::replace_if(name.begin(), name.end(), isBlankOrControl, ' ');
    return name;
}

const std::string& FileDriverNames::of(int car) const {
    // Static because a reference to it is returned. The range check comes before slotOf, which
    // would wrap for car 1.
    static const std::string none;
    return car >= FirstFileNamedCar && car <= LastFileNamedCar ? names_[slotOf(car)] : none;
}

} // namespace timing
