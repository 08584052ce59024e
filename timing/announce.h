// What the spoken lap times say, and when. No sound and no Qt here: the
// speech adapter only hands these texts to an engine.
#pragma once

#include "timing/cars.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace timing {

inline constexpr const char* LinkLostWords = "Verbindung verloren";
inline constexpr const char* LinkBackWords = "wieder verbunden";

// A lap worth saying, as the lap evaluation left it.
struct AnnouncedLap {
    int car = 0;
    std::int32_t lap = 0; // ms
    bool personalBest = false;
    bool fastest = false; // the fastest lap of all announced cars
};

// The lap the passage just evaluated made, if it is announced: a lap the
// window evaluates (from the car's second passage after a reset) of an
// announced car. before is the car's record as the passage left it before
// the evaluation (PassTime stored, LapCount raised); cars is the table after
// the evaluation. Laps of 0 ms or less are not said: they are a telegram read
// twice or a unit switched off and on, not a lap anyone drove.
std::optional<AnnouncedLap> announcedLap(const CarTable& cars, int car, const TCars& before,
                                         const std::vector<int>& announcedCars);

// Seconds with two decimals the way a German speaker reads them: "9,76".
// Rounded to the nearest hundredth.
std::string spokenSeconds(std::int32_t milliseconds);

// The name a car is called by (driverName), with the control characters
// inside it as blanks.
std::string spokenName(const std::string& typedName, int car);

// Whether a lap is said when only the best are: a personal best or the
// fastest lap (which is always a personal best too).
bool isBestLap(const AnnouncedLap& lap);

// "Anna, 9,76", then ", Bestzeit" for a new personal best, or
// ", schnellste Runde" alone for the new fastest lap of all announced cars:
// it is a personal best as well, and the shorter words leave room for the
// next car's lap.
std::string lapWords(const std::string& typedName, const AnnouncedLap& lap);

} // namespace timing
