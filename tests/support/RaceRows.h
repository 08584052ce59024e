// Rows of a race file for the suites that read race files back (the report,
// the records database's import), built by the program's own line rules:
// passages of the evening of 15 December 2026 from 20:00, and the short
// practice both read.
#pragma once

#include "timing/race_record_line.h"

#include <cstdint>
#include <optional>
#include <string>

namespace race_rows {

using WallClockOf = timing::LocalTime (*)(std::int32_t unitTime);

// Every passage at 20:00:00.000: the wall clock says nothing the suite reads.
inline timing::LocalTime atEight(std::int32_t) {
    return {2026, 12, 15, 20, 0, 0, 0};
}

// From 20:00:00.000 on, as the unit's clock runs (within the first minute):
// for suites that tell passages and files apart by their wall-clock time.
inline timing::LocalTime eightPlusUnit(std::int32_t unitTime) {
    return {2026, 12, 15, 20, 0, unitTime / 1000 % 60, unitTime % 1000};
}

template <WallClockOf Clock = atEight>
timing::RecordedPassage passage(int car, const std::string& driver, std::int32_t unit,
                                std::optional<std::int32_t> lap, std::int32_t laps,
                                std::optional<std::int32_t> best,
                                std::optional<int> place = std::nullopt) {
    timing::RecordedPassage p;
    p.wallClock = Clock(unit);
    p.car = car;
    p.driver = driver;
    p.unitTime = unit;
    p.lap = lap;
    p.lapCount = laps;
    p.bestLap = best;
    p.place = place;
    return p;
}

// A row of a file without the place column.
template <WallClockOf Clock = atEight>
std::string row(int car, const std::string& driver, std::int32_t unit,
                std::optional<std::int32_t> lap, std::int32_t laps,
                std::optional<std::int32_t> best) {
    return timing::recordLine(passage<Clock>(car, driver, unit, lap, laps, best));
}

// A row of a race's file, with the place column.
template <WallClockOf Clock = atEight>
std::string placed(int car, const std::string& driver, std::int32_t unit,
                   std::optional<std::int32_t> lap, std::int32_t laps,
                   std::optional<std::int32_t> best, std::optional<int> place = std::nullopt) {
    return timing::recordLine(passage<Clock>(car, driver, unit, lap, laps, best, place), true);
}

// A short practice's passages, without the header: car 1 does three laps,
// car 2 three slower ones, car 5 (without a name) one.
template <WallClockOf Clock = atEight> std::string shortPracticeRows() {
    return row<Clock>(1, "Smith, Ann", 1000, {}, 0, {}) + row<Clock>(2, "Bea", 1500, {}, 0, {}) +
           row<Clock>(1, "Smith, Ann", 7000, 6000, 1, {}) +
           row<Clock>(2, "Bea", 8000, 6500, 1, {}) + row<Clock>(5, "", 9000, {}, 0, {}) +
           row<Clock>(1, "Smith, Ann", 12500, 5500, 2, 5500) +
           row<Clock>(5, "", 15000, 6000, 1, {}) + row<Clock>(2, "Bea", 14000, 6000, 2, 6000) +
           row<Clock>(1, "Smith, Ann", 18500, 6000, 3, 5500) +
           row<Clock>(2, "Bea", 20000, 6000, 3, 6000);
}

} // namespace race_rows
