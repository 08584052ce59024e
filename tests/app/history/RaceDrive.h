// Passages of a race as the tick makes them: the car's lap count, lap and
// best lap worked out as the car table does, the race's news from a real
// timing::Race, and the event every view is handed.
#pragma once

#include "timing/race.h"
#include "timing/run_events.h"

#include <array>
#include <string>

class RaceDrive {
public:
    explicit RaceDrive(timing::RaceRule rule = {}) : race_(rule) { race_.reset(); }

    // The reset that ends this race and starts the next.
    timing::ResetEvent reset() {
        timing::ResetEvent event;
        event.ended = race_;
        event.at = now_;
        race_.reset();
        event.raceNow = race_;
        cars_ = {};
        return event;
    }

    // A passage of car at the unit's time.
    timing::LapEvent pass(int car, const std::string& driver, std::int32_t unitTime) {
        Car& seen = cars_[std::size_t(car)];
        timing::LapEvent event;
        event.car = car;
        event.driver = driver;
        event.unitTime = unitTime;
        event.counted = true;
        event.lap = seen.passed ? unitTime - seen.latest : unitTime;
        event.lapCount = seen.passed ? seen.laps + 1 : 0;
        event.hadBestLap = seen.hasBest;
        event.bestLapBefore = seen.best;
        if (seen.passed && (!seen.hasBest || event.lap < seen.best)) {
            seen.best = event.lap;
            seen.hasBest = true;
        }
        event.hasBestLap = seen.hasBest;
        event.bestLap = seen.best;
        seen.passed = true;
        seen.laps = event.lapCount;
        seen.latest = unitTime;
        now_ += 1000;
        event.at = now_;
        timing::CarResult result;
        result.car = car;
        result.laps = seen.laps;
        result.latestPassage = unitTime;
        result.lastLap = event.lap;
        result.bestLap = seen.best;
        result.hasBestLap = seen.hasBest;
        event.race = race_.passage(result, now_);
        return event;
    }

    const timing::Race& race() const { return race_; }

private:
    struct Car {
        bool passed = false;
        std::int32_t laps = 0;
        std::int32_t latest = 0;
        std::int32_t best = 0;
        bool hasBest = false;
    };
    timing::Race race_;
    std::array<Car, 9> cars_{};
    std::int64_t now_ = 0;
};
