// Passages of a race as the tick makes them: a real timing::Run takes each
// one, so the lap count, the lap, the best lap and the race's news are the
// run's own, and so is the event every view is handed.
#pragma once

#include "timing/passage.h"
#include "timing/run.h"
#include "timing/run_events.h"

#include <cstdint>
#include <string>

class RaceDrive {
public:
    explicit RaceDrive(timing::RaceRule rule = {}) : run_(rule) { run_.reset(now_); }

    // The reset that ends this race and starts the next.
    timing::ResetEvent reset() { return run_.reset(now_); }

    // A passage of car at the unit's time, a second after the one before
    // on the owner's clock.
    timing::LapEvent pass(int car, const std::string& driver, std::int32_t unitTime) {
        now_ += 1000;
        return run_.passage(timing::Passage{car, unitTime}, driver, now_);
    }

    const timing::Race& race() const { return run_.race(); }

private:
    timing::Run run_;
    std::int64_t now_ = 0;
};
