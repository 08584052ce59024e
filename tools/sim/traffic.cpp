/*
 * Turns random lap times into line crossings, keeping one pending time per car in nextCrossing_,
 * index for index with cars_. Until() hands out the crossings that are due and draws the laps
 * after them; NextCrossingMs() only looks ahead.
 */
#include "sim/traffic.h"

#include <algorithm>

namespace sim {

std::vector<CarSetting> DefaultCars() {
    return {{1, 8000, 1000}, {2, 7800, 700}};
}

Traffic::Traffic(std::vector<CarSetting> cars, std::uint64_t seed)
    : cars_(std::move(cars)), random_(seed) {
    // Cars are spread over the first lap, as on a track already running.
    for (const CarSetting& carSetting : cars_) {
        std::uniform_int_distribution<std::int64_t> firstCrossing(
            1, std::max<std::int64_t>(1, carSetting.meanLapMs));
        nextCrossing_.push_back(firstCrossing(random_));
    }
}

std::int64_t Traffic::drawLap(const CarSetting& carSetting) {
    std::uniform_int_distribution<std::int64_t> lap(carSetting.meanLapMs - carSetting.spreadMs,
                                                    carSetting.meanLapMs + carSetting.spreadMs);
    // At least 1 ms, so that the loop in Until() always advances: mean 500 with spread 1000 can
    // draw -300, which becomes 1.
    return std::max<std::int64_t>(1, lap(random_));
}

std::vector<Crossing> Traffic::Until(std::int64_t trackMs) {
    std::vector<Crossing> crossings;
    for (std::size_t i = 0; i < cars_.size(); ++i) {
        while (nextCrossing_[i] <= trackMs) {
            crossings.push_back({cars_[i].car, nextCrossing_[i]});
            nextCrossing_[i] += drawLap(cars_[i]);
        }
    }
    // Collected car by car, so sorting is needed; on equal times the car listed first stays first.
    std::stable_sort(crossings.begin(), crossings.end(),
                     [](const Crossing& a, const Crossing& b) { return a.trackMs < b.trackMs; });
    return crossings;
}

std::optional<std::int64_t> Traffic::NextCrossingMs() const {
    if (nextCrossing_.empty())
        return std::nullopt;
    return *std::min_element(nextCrossing_.begin(), nextCrossing_.end());
}

} // namespace sim
