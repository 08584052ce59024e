// The standings of a race: the order of the cars, their gaps to the leader
// and the fastest lap. One rule for every view of a race (the live page and
// the printed report), so that both name the same winner.
#pragma once

#include "timing/cars.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace timing {

// One car's race so far, as plain values. laps < 0: no passage since the
// reset (the car is not in the standings); laps 0: passed once.
struct CarResult {
    int car = 0;
    std::int32_t laps = -1;
    std::int32_t latestPassage = 0; // ms on the unit's clock
    std::int32_t lastLap = 0;       // ms; the window's lap of the latest passage
    std::int32_t bestLap = 0;       // ms; only meaningful with hasBestLap
    bool hasBestLap = false;
};

struct Gap {
    std::int32_t laps = 0;         // laps behind the leader
    std::int32_t milliseconds = 0; // behind the leader at the line, same lap only
};

struct StandingsRow {
    int place = 0; // 1-based
    CarResult result;
    std::optional<Gap> gap; // none for the leader
};

struct FastestLap {
    int car = 0;
    std::int32_t milliseconds = 0;
};

struct Standings {
    std::vector<StandingsRow> rows;
    std::optional<FastestLap> fastest;
};

// How far car is behind leader: whole laps, or on the same lap the time
// between their latest passages.
Gap gapBehind(const CarResult& leader, const CarResult& car);

// Orders the cars that have passed since the reset: more laps first, then
// the one that completed its latest lap earlier on the unit's clock. Cars
// with equal laps and the same passage time keep their input order.
Standings standingsOf(const std::vector<CarResult>& results);

// One car of the window's car table as a result, right after its passage
// was evaluated: the latest passage then stands in PrevPassTime. The table
// keeps no lap time, so the last lap comes from the caller.
CarResult resultOf(int car, const TCars& record, std::int32_t lastLap);

// The whole table as results, the last laps indexed by car number.
std::vector<CarResult> resultsOf(const CarTable& cars,
                                 const std::array<std::int32_t, LastCar + 1>& lastLaps);

// "+2 Runden", "+1 Runde", or the seconds behind on the same lap ("+1.5")
// with the window's number rule; empty for the leader.
std::string gapText(const std::optional<Gap>& gap, const std::string& decimalSeparator);

} // namespace timing
