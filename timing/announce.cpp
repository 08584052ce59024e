#include "timing/announce.h"

#include "timing/driver_name.h"

#include <algorithm>

namespace timing {

bool LapAnnouncer::announced(int car) const {
    return std::find(cars_.begin(), cars_.end(), car) != cars_.end();
}

std::optional<AnnouncedLap> LapAnnouncer::lap(const LapEvent& passage) {
    const int car = passage.car;
    // After its finish a car has only race news.
    if (!isTableCar(car) || !announced(car) || passage.afterFinish)
        return std::nullopt;
    if (passage.hasBestLap)
        bestLaps_[static_cast<std::size_t>(car)] = passage.bestLap;
    if (!passage.completesLap() || passage.lap <= 0)
        return std::nullopt;
    AnnouncedLap said{car, passage.lap, passage.newBestLap(), false, false};
    if (!said.personalBest)
        return said;
    // The evaluation only ever sets the best lap to the lap just made.
    bool othersHaveOne = false;
    said.fastest = std::none_of(cars_.begin(), cars_.end(), [&](int other) {
        if (other == car || !isTableCar(other))
            return false;
        const std::optional<std::int32_t>& best = bestLaps_[static_cast<std::size_t>(other)];
        othersHaveOne = othersHaveOne || best.has_value();
        return best && *best <= passage.lap;
    });
    // A car's first lap that counts beats nothing of its own.
    said.beatsEarlier = passage.hadBestLap || (said.fastest && othersHaveOne);
    return said;
}

void LapAnnouncer::strike(const StrikeEvent& struck) {
    // A lap after the finish changed no best lap.
    if (!isTableCar(struck.car) || !announced(struck.car) || struck.afterFinish)
        return;
    bestLaps_[static_cast<std::size_t>(struck.car)] =
        struck.hasBestLap ? std::optional<std::int32_t>(struck.bestLap) : std::nullopt;
}

std::string spokenSeconds(std::int32_t milliseconds) {
    // Adding 5 first rounds halves up: 9755 gives 976, read as "9,76".
    const std::int64_t hundredths = (std::int64_t{milliseconds} + 5) / 10;
    const std::int64_t cents = hundredths % 100;
    return std::to_string(hundredths / 100) + "," + (cents < 10 ? "0" : "") + std::to_string(cents);
}

std::string lapWords(const std::string& enteredName, const AnnouncedLap& lap) {
    std::string words = spokenName(lap.car, enteredName) + ", " + spokenSeconds(lap.lap);
    if (lap.fastest)
        words += ", schnellste Runde";
    else if (lap.personalBest)
        words += ", Bestzeit";
    return words;
}

bool isBestLap(const AnnouncedLap& lap) {
    return lap.beatsEarlier;
}

} // namespace timing
