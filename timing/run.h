// The state of one run of the timing, with its one owner: the car table,
// each car's last lap and the evening's race control, whose race is the
// race of the run. A passage, a reset and a poll tick go through here, and
// each comes back as the one event every view reads, so that a new piece of
// a race's state is reset with the rest or not at all.
//
// Without a programme the evening is the one race "[Race]" describes: a
// race begins at each reset, without lights, and the table's results go to
// it as they are. With one (setProgramme), each session begins at its start
// and the race control keeps the session's log.
#pragma once

#include "timing/cars.h"
#include "timing/passage.h"
#include "timing/race.h"
#include "timing/race_control.h"
#include "timing/run_events.h"

#include <array>
#include <cstdint>
#include <string>

namespace timing {

class Run {
public:
    using Millis = Race::Millis; // the owner's steady clock

    explicit Run(RaceRule rule = {}) { setRule(rule); }

    // The race of the runs from now on; the table stays as it is.
    void setRule(RaceRule rule);
    // An evening of sessions from now on, where the programme stands; the
    // table stays as it is, and the race is the current session's.
    void setProgramme(Programme programme);
    bool directed() const { return directed_; }

    // Every car without passages again. Without a programme a new race of
    // the same rule; with one, a running session begins again ("Zeit
    // nullen"), and one that waits keeps waiting.
    ResetEvent reset(Millis at);

    // Why the current session cannot be started now; empty when it can.
    std::string startRefusal(StartLink link) const;
    // The start: the table reset, and the session's countdown. Call it
    // after the unit took its reset, and only when startRefusal said
    // nothing.
    ResetEvent start(Millis at);

    // A passage of a table car (passageFromReply gives no other): stored,
    // counted and evaluated, then handed to the race. driver is the name
    // the car goes by now. A passage whose lap comes to 0 ms or less
    // completes no lap (completesLap): the car's next lap is timed from it.
    LapEvent passage(const Passage& passage, std::string driver, Millis at);

    // A poll tick of an open link, before its poll.
    TickEvent tick(Millis at, bool linkUp);

    const CarTable& cars() const { return cars_; }
    const Race& race() const { return control_.race(); }
    // The evening: its programme, its sessions' logs and its operations.
    const RaceControl& control() const { return control_; }
    RaceControl& control() { return control_; }
    // The lap of the car's latest counted passage, 0 for none since the
    // reset (or outside the table).
    std::int32_t lastLap(int car) const;

private:
    // Each final place named as its car crossed the finish.
    void nameFinals(RaceNews& news) const;

    CarTable cars_;
    std::array<std::int32_t, LastCar + 1> lastLaps_{};
    RaceControl control_;
    bool directed_ = false;
    std::array<std::string, LastCar + 1> finishNames_; // since the reset
};

} // namespace timing
