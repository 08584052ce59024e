// The state of one run of the timing, with its one owner: the car table,
// each car's last lap and the evening's race control, whose race is the
// race of the run. A passage, a reset and a poll tick go through here, and
// each comes back as the one event every view reads, so that a new piece of
// a race's state is reset with the rest or not at all.
//
// Without a programme the evening is the one race "[Race]" describes: a
// race begins at each reset, without lights, and the table's results go to
// it as they are. With one (setProgramme), each session begins at its start
// and the race control keeps the session's log; the run keeps each car's
// passages since the reset too, so that a lap taken back ("Runde
// streichen") leaves the car table as if the ghost had never crossed.
#pragma once

#include "timing/cars.h"
#include "timing/passage.h"
#include "timing/race.h"
#include "timing/race_control.h"
#include "timing/run_events.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

    // "Runde streichen": the race control takes the car's latest lap back
    // (strikeLap), and the car table the same passage: the car's lap count
    // one less, its best lap and last lap those of the laps still counted,
    // its next lap timed from the passage before.
    struct Strike {
        std::string refusal; // why not; empty when the lap was taken back
        // The car as the table holds it now; none when the table does not
        // hold that passage (reset since the session's end) or nothing
        // was taken back.
        std::optional<StrikeEvent> event;
    };
    Strike strikeLap(int car, Millis at);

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
    // The table without its passages, as a reset leaves it.
    void clearTable();
    // The car's record and last lap redone from its kept passages.
    void retake(int car);

    struct TakenPassage {
        std::int32_t time = 0; // unit's clock
        bool counted = false;  // as completesLap said when it came
        bool afterFinish = false;
    };

    CarTable cars_;
    std::array<std::int32_t, LastCar + 1> lastLaps_{};
    RaceControl control_;
    bool directed_ = false;
    std::array<std::string, LastCar + 1> finishNames_; // since the reset
    // Each car's passages since the table's reset, in an evening of
    // sessions only: without one a practice of hours keeps no more than the
    // table does. whole_: they are all the table took since its reset.
    std::array<std::vector<TakenPassage>, LastCar + 1> taken_;
    bool whole_ = false;
};

} // namespace timing
