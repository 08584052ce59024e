/*
 * Turns passage times into lap times, lap counts and best laps. The caller stores the new time in
 * PassTime, asks completesLap while LapCount is still the old one, and hands the answer to
 * takePassage as counted. Both paths of takePassage end with PrevPassTime equal to PassTime, so
 * the question cannot be asked afterwards: the difference would be 0.
 */
#include "timing/cars.h"

#include <charconv>

namespace timing {

void CarTable::reset() {
    for (TCars& car : slots_)
        clearRecord(car);
}

void clearRecord(TCars& car) {
    // The first passage raises this to 0, the second to 1, the third to 2, where evaluateLap
    // starts to count.
    car.LapCount = -1;
    car.BestLap = NoBestLap;
    car.HasBestLap = false;
    car.PrevPassTime = 0;
    car.PassTime = 0;
}

std::int32_t evaluateLap(TCars& car) {
    const std::int32_t lap = lapDifference(car.PassTime, car.PrevPassTime);
    const bool counts = car.LapCount > 1 && lap > 0;
    if (counts && (!car.HasBestLap || lap < car.BestLap)) {
        car.BestLap = lap;
        car.HasBestLap = true;
    }
    car.PrevPassTime = car.PassTime;
    return lap;
}

bool completesLap(const TCars& car) {
    return car.LapCount < 0 || lapDifference(car.PassTime, car.PrevPassTime) > 0;
}

void restartLapFrom(TCars& car) {
    car.PrevPassTime = car.PassTime;
}

std::int32_t takePassage(TCars& car, bool counted, bool afterFinish) {
    if (!counted) {
        // Taken before restartLapFrom, which makes the difference 0.
        const std::int32_t lap = lapDifference(car.PassTime, car.PrevPassTime);
        restartLapFrom(car);
        return lap;
    }
    ++car.LapCount;
    const bool hadBest = car.HasBestLap;
    const std::int32_t best = car.BestLap;
    const std::int32_t lap = evaluateLap(car);
    // A lap after the car's finish is no lap of its race: its best stays.
    if (afterFinish) {
        car.HasBestLap = hadBest;
        car.BestLap = best;
    }
    return lap;
}

int fastestOfFirstTwo(const CarTable& cars) {
    const TCars& one = cars[1];
    const TCars& two = cars[2];
    if (one.HasBestLap != two.HasBestLap)
        return one.HasBestLap ? 1 : 2;
    if (!one.HasBestLap || one.BestLap == two.BestLap)
        return 0;
    return one.BestLap < two.BestLap ? 1 : 2;
}

std::string secondsText(std::int32_t milliseconds, const std::string& decimalSeparator) {
    // std::to_chars ignores the C locale, which the toolkit sets from the
    // environment at start-up; the separator is put in by hand afterwards.
    char buffer[32];
    const double seconds = static_cast<double>(milliseconds) / 1000.0;
    // An int32 has at most ten digits, so 15 show it exactly: 7950 gives "7.95".
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::general, 15);
    std::string text(buffer, result.ptr);
    if (const auto dot = text.find('.'); dot != std::string::npos)
        text.replace(dot, 1, decimalSeparator);
    return text;
}

} // namespace timing
