// The laps each car drove since the reset, as the poll cycle evaluated them:
// its last lap for the standings and its latest laps for the chart. Fed the
// lap the tick made, so that no view works a lap out again from the table.
#pragma once

#include "timing/cars.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace timing {

class LapHistory {
public:
    // The laps a car's chart line shows: its latest, the oldest first.
    // Bounded, so that a long race does not grow every state the page gets.
    static constexpr std::size_t ChartedLaps = 50;

    // The table's reset: every car without passages again.
    void reset();

    // A passage the tick evaluated: the car's lap count after it and the
    // time since its previous passage (the first passage after a reset
    // against 0, as the window times it). The first passage is no lap of
    // the chart. A passage that made no lap is not handed over: the next
    // lap is timed from it by the tick already.
    void passage(int car, std::int32_t lapCount, std::int32_t lap);

    // A lap taken back ("Runde streichen"): the car's lap count and last lap
    // after it. The latest lap (latest) leaves the chart; a lap before it
    // retimed those after it, so the chart starts again from the next lap.
    void strike(int car, std::int32_t lapCount, std::int32_t lastLap, bool latest);

    // Whether a reset has been seen; before it the table holds zeros.
    bool started() const { return started_; }
    // By car number: the time of each car's latest passage, 0 for none.
    const std::array<std::int32_t, LastCar + 1>& lastLaps() const { return lastLaps_; }
    // A car's charted laps, the oldest first; the last is the lap of its
    // lap count.
    const std::vector<std::int32_t>& charted(int car) const;

private:
    bool started_ = false;
    std::array<std::int32_t, LastCar + 1> lapCounts_{};
    std::array<std::int32_t, LastCar + 1> lastLaps_{};
    std::array<std::vector<std::int32_t>, LastCar + 1> charted_;
};

} // namespace timing
