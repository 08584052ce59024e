// The car table and the lap evaluation, kept free of any window so that the
// rules can be tested and fuzzed on their own.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace timing {

// What the best-lap fields show while a car has no best lap yet. It is only a
// display value: whether a car has a best lap is HasBestLap, so that a lap of
// 10 s or more on a long track can still be the best one.
inline constexpr std::int32_t NoBestLap = 9999;

struct TCars {
    std::string Name; // never read or written; kept for the record's layout
    std::int32_t PassTime = 0;
    std::int32_t PrevPassTime = 0;
    std::int32_t BestLap = 0; // NoBestLap until HasBestLap
    std::int32_t LapCount = 0;
    bool HasBestLap = false;
};

inline constexpr int FirstCar = 1;
inline constexpr int LastCar = 8;

constexpr bool isTableCar(int car) {
    return car >= FirstCar && car <= LastCar;
}

// Cars 1 to 8, indexed by car number. Every number is 0 until the first reset.
class CarTable {
public:
    TCars& operator[](int car) { return slots_.at(static_cast<std::size_t>(car - FirstCar)); }
    const TCars& operator[](int car) const {
        return slots_.at(static_cast<std::size_t>(car - FirstCar));
    }
    // Every car back to "no passage since the reset".
    void reset();

private:
    std::array<TCars, LastCar - FirstCar + 1> slots_{};
};

// Lap time: difference of two control-unit timestamps in 32-bit two's
// complement with wrap-around, taken as signed.
constexpr std::int32_t lapDifference(std::int32_t passTime, std::int32_t prevPassTime) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(passTime) -
                                     static_cast<std::uint32_t>(prevPassTime));
}

// Evaluates the passage just stored in car's PassTime (LapCount already
// raised): updates the best lap from the third passage on and moves PassTime
// into PrevPassTime. Returns the lap time.
//
// A lap of 0 ms or less never becomes the best lap (the poll cycle does not
// evaluate one at all, see completesLap): it would otherwise stand as the
// evening's fastest until a reset.
std::int32_t evaluateLap(TCars& car);

// Whether the passage just stored in car's PassTime (LapCount not yet raised)
// completes a lap. The first passage after a reset starts the first lap. A
// later one whose lap comes to 0 ms or less completes none: it is a telegram
// read twice, a unit switched off and on, or the clock of another unit after
// a lost link was taken up again on another device (any pseudo-terminal is
// taken for the same one). No one drove such a lap, so it is neither shown,
// said nor recorded. The lap across the unit's 32-bit clock wrap comes out
// positive (lapDifference) and counts as any other.
bool completesLap(const TCars& car);

// Takes a passage that completes no lap: the car's next lap is timed from it,
// and its lap count and best lap stay as they are.
void restartLapFrom(TCars& car);

// The car's record as a reset leaves it: no passage since.
void clearRecord(TCars& car);

// Takes the passage just stored in car's PassTime as the poll cycle does:
// counted (completesLap said so when it came), it completes a lap, raises
// LapCount and is evaluated; else the next lap is timed from it. After the
// car's finish (afterFinish) its best lap stays as it was at the finish.
// Returns the time since the car's previous passage.
std::int32_t takePassage(TCars& car, bool counted, bool afterFinish);

// Which of cars 1 and 2 holds the faster best lap: 1, 2, or 0 when they are
// equal or neither has one (the display then keeps its last holder). A car
// without a best lap is slower than any car with one.
int fastestOfFirstTwo(const CarTable& cars);

// Milliseconds as seconds in general format: at most 15 significant digits,
// no trailing zeros, no exponent, no grouping, with the given decimal separator.
std::string secondsText(std::int32_t milliseconds, const std::string& decimalSeparator);

} // namespace timing
