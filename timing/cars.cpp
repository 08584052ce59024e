#include "cars.h"

#include <charconv>

namespace timing {

void CarTable::reset() {
    for (TCars& car : slots_) {
        car.LapCount = -1;
        car.BestLap = NoBestLap;
        car.PrevPassTime = 0;
        car.PassTime = 0;
    }
}

std::int32_t evaluateLap(TCars& car) {
    const std::int32_t lap = lapDifference(car.PassTime, car.PrevPassTime);
    if (car.LapCount > 1 && lap < car.BestLap)
        car.BestLap = lap;
    car.PrevPassTime = car.PassTime;
    return lap;
}

int fastestOfFirstTwo(const CarTable& cars) {
    if (cars[1].BestLap < cars[2].BestLap)
        return 1;
    if (cars[2].BestLap < cars[1].BestLap)
        return 2;
    return 0;
}

std::string secondsText(std::int32_t milliseconds, const std::string& decimalSeparator) {
    // std::to_chars ignores the C locale, which the toolkit sets from the
    // environment at start-up; the separator is put in by hand afterwards.
    char buffer[32];
    const double seconds = static_cast<double>(milliseconds) / 1000.0;
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::general, 15);
    std::string text(buffer, result.ptr);
    if (const auto dot = text.find('.'); dot != std::string::npos)
        text.replace(dot, 1, decimalSeparator);
    return text;
}

} // namespace timing
