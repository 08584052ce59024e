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
    // A best is news when it beats an earlier one: the car's own, or the
    // fastest of the others. A car's first lap that counts beats nothing of
    // its own.
    const bool best = passage.newBestLap();
    AnnouncedLap said{car, passage.lap, best && passage.hadBestLap, false};
    if (!best)
        return said;
    // The evaluation only ever sets the best lap to the lap just made.
    std::optional<std::int32_t> others;
    for (const int other : cars_) {
        if (other == car || !isTableCar(other))
            continue;
        const std::optional<std::int32_t>& theirs = bestLaps_[static_cast<std::size_t>(other)];
        if (theirs && (!others || *theirs < *others))
            others = theirs;
    }
    said.fastest = others ? passage.lap < *others : said.personalBest;
    return said;
}

std::string spokenSeconds(std::int32_t milliseconds) {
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
    return lap.personalBest || lap.fastest;
}

} // namespace timing
