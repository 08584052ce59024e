// Cars going round the simulated track: each crosses the line once a lap, its
// lap time drawn around its mean, so that the timer sees plausible laps.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

namespace sim {

struct CarSetting {
    unsigned car = 1; // 1..8
    std::int64_t meanLapMs = 8000;
    std::int64_t spreadMs = 1000; // laps fall in mean +- spread, uniformly

    bool operator==(const CarSetting&) const = default;
};

// Two cars at about 7 to 9 s a lap; the others stay off the track.
std::vector<CarSetting> DefaultCars();

struct Crossing {
    unsigned car;
    std::int64_t trackMs; // time on the track's own clock, never reset
};

class Traffic {
public:
    Traffic(std::vector<CarSetting> cars, std::uint64_t seed);

    // Every crossing up to and including trackMs that was not returned yet,
    // in the order they happened.
    std::vector<Crossing> Until(std::int64_t trackMs);

    // When the next crossing happens on the track's clock; none without cars.
    std::optional<std::int64_t> NextCrossingMs() const;

private:
    std::int64_t drawLap(const CarSetting& carSetting);

    std::vector<CarSetting> cars_;
    std::vector<std::int64_t> nextCrossing_;
    std::mt19937_64 random_;
};

} // namespace sim
