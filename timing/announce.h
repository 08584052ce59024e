// What the spoken lap times say, and when. No sound and no Qt here: the
// speech adapter only hands these texts to an engine.
#pragma once

#include "timing/cars.h"
#include "timing/run_events.h"

#include <array>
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
    // The best is news: it beats an earlier one, the car's own best or the
    // fastest of the others (a car's first lap that counts beats nothing of
    // its own).
    bool beatsEarlier = false;
};

// Which laps of the passages are said. It keeps the best laps of the
// announced cars as the passages made them, to tell the fastest lap of
// them all; a reset drops them with the table's.
class LapAnnouncer {
public:
    explicit LapAnnouncer(std::vector<int> announcedCars) : cars_(std::move(announcedCars)) {}

    // The lap the passage made, if it is said: a completed lap (from the
    // car's second passage after a reset) of an announced car, up to its
    // finish in a race (after it, only the race's news is said). A passage
    // that does not count (a lap of 0 ms or less: a telegram read twice or
    // a unit switched off and on) is not said: no one drove it.
    std::optional<AnnouncedLap> lap(const LapEvent& passage);
    // The table's reset: no announced car has a best lap any more.
    void reset() { bestLaps_.fill(std::nullopt); }
    // A lap taken back: the car's best lap is the one of the laps still
    // counted (none: it has none).
    void strike(const StrikeEvent& struck);

private:
    bool announced(int car) const;

    std::vector<int> cars_;
    std::array<std::optional<std::int32_t>, LastCar + 1> bestLaps_{};
};

// Seconds with two decimals the way a German speaker reads them: "9,76".
// Rounded to the nearest hundredth.
std::string spokenSeconds(std::int32_t milliseconds);

// Whether a lap is said when only the best are: a personal best or the
// fastest lap that beats an earlier one (beatsEarlier).
bool isBestLap(const AnnouncedLap& lap);

// "Anna, 9,76", then ", Bestzeit" for a new personal best, or
// ", schnellste Runde" alone for the new fastest lap of all announced cars:
// it is a personal best as well, and the shorter words leave room for the
// next car's lap. The car is called by spokenName of lap.car and
// enteredName.
std::string lapWords(const std::string& enteredName, const AnnouncedLap& lap);

} // namespace timing
