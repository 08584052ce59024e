#include "timing/announce.h"

#include "timing/driver_name.h"

#include <algorithm>

namespace timing {

std::optional<AnnouncedLap> announcedLap(const CarTable& cars, int car, const TCars& before,
                                         const std::vector<int>& announcedCars) {
    const auto announced = [&](int c) {
        return std::find(announcedCars.begin(), announcedCars.end(), c) != announcedCars.end();
    };
    if (!isTableCar(car) || !announced(car) || before.LapCount < 1)
        return std::nullopt;
    const std::int32_t lap = lapDifference(before.PassTime, before.PrevPassTime);
    if (lap <= 0)
        return std::nullopt;
    const TCars& after = cars[car];
    AnnouncedLap said{car, lap, false, false};
    // The evaluation only ever sets the best lap to the lap just made.
    said.personalBest = after.HasBestLap && (!before.HasBestLap || after.BestLap < before.BestLap);
    if (!said.personalBest)
        return said;
    said.fastest = std::none_of(announcedCars.begin(), announcedCars.end(), [&](int other) {
        return other != car && isTableCar(other) && cars[other].HasBestLap &&
               cars[other].BestLap <= lap;
    });
    return said;
}

std::string spokenSeconds(std::int32_t milliseconds) {
    const std::int64_t hundredths = (std::int64_t{milliseconds} + 5) / 10;
    const std::int64_t cents = hundredths % 100;
    return std::to_string(hundredths / 100) + "," + (cents < 10 ? "0" : "") + std::to_string(cents);
}

std::string spokenName(const std::string& typedName, int car) {
    std::string name = driverName(car, typedName);
    // A line break or tab pasted into the field would be read out or cut the
    // utterance short in some engines.
    std::replace_if(
        name.begin(), name.end(),
        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7f'; }, ' ');
    return name;
}

std::string lapWords(const std::string& typedName, const AnnouncedLap& lap) {
    std::string words = spokenName(typedName, lap.car) + ", " + spokenSeconds(lap.lap);
    if (lap.fastest)
        words += ", schnellste Runde";
    else if (lap.personalBest)
        words += ", Bestzeit";
    return words;
}

bool isBestLap(const AnnouncedLap& lap) {
    return lap.personalBest || lap.fastest;
}

} // namespace timing
