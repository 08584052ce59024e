// Passages of a race as the tick makes them: a real timing::Run takes each
// one, so the lap count, the lap, the best lap and the race's news are the
// run's own, and so is the event every view is handed. With a session of
// the race director's programme, a lap can be taken back as well.
#pragma once

#include "timing/passage.h"
#include "timing/programme.h"
#include "timing/run.h"
#include "timing/run_events.h"

#include <cstdint>
#include <optional>
#include <string>

class RaceDrive {
public:
    explicit RaceDrive(timing::RaceRule rule = {}) : run_(rule) { run_.reset(now_); }
    // An evening of the one session; start() begins it.
    explicit RaceDrive(const timing::Session& session) {
        run_.setProgramme(timing::Programme({session}));
    }

    // The session's start, as the views are handed it, and its lights out
    // in the seconds after it. Whether the session runs then.
    timing::ResetEvent start(bool& running) {
        timing::ResetEvent event = run_.start(now_);
        for (int second = 0; second < 8; ++second)
            run_.tick(now_ += 1000, true);
        running = run_.control().programme().state() == timing::SessionState::Running;
        return event;
    }

    // "Runde streichen" for the car: what the views are handed; none when
    // nothing was taken back.
    std::optional<timing::StrikeEvent> strike(int car) {
        now_ += 1000;
        return run_.strikeLap(car, now_).event;
    }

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
