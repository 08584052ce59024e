// The state of one run of the timing, with its one owner: the car table,
// each car's last lap and the race. A passage, a reset and a poll tick go
// through here, and each comes back as the one event every view reads, so
// that a new piece of a race's state is reset with the rest or not at all.
#pragma once

#include "timing/cars.h"
#include "timing/passage.h"
#include "timing/race.h"
#include "timing/run_events.h"

#include <array>
#include <cstdint>
#include <string>

namespace timing {

class Run {
public:
    using Millis = Race::Millis; // the owner's steady clock

    explicit Run(RaceRule rule = {}) : race_(rule) {}

    // The race of the runs from now on; the table stays as it is.
    void setRule(RaceRule rule) {
        race_ = Race(rule);
        finishNames_.fill({});
    }

    // Every car without passages again, and a new race of the same rule.
    ResetEvent reset(Millis at);

    // A passage of a table car (passageFromReply gives no other): stored,
    // counted and evaluated, then handed to the race. driver is the name
    // the car goes by now. A passage whose lap comes to 0 ms or less
    // completes no lap (completesLap): the car's next lap is timed from it.
    LapEvent passage(const Passage& passage, std::string driver, Millis at);

    // A poll tick of an open link, before its poll.
    TickEvent tick(Millis at, bool linkUp);

    const CarTable& cars() const { return cars_; }
    const Race& race() const { return race_; }
    // The lap of the car's latest counted passage, 0 for none since the
    // reset (or outside the table).
    std::int32_t lastLap(int car) const;

private:
    // Each final place named as its car crossed the finish.
    void nameFinals(RaceNews& news) const;

    CarTable cars_;
    std::array<std::int32_t, LastCar + 1> lastLaps_{};
    Race race_;
    std::array<std::string, LastCar + 1> finishNames_; // since the reset
};

} // namespace timing
