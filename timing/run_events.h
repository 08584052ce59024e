// What the poll cycle tells the views, one value per moment: a passage, a
// reset, a change of the link, a step of the timing watch and a poll tick.
// The tick builds each value once; every view (the speech, the race
// record, the standings page, and whatever comes next) reads it and never
// the car table, so that no view works a lap out a second time.
#pragma once

#include "race.h"
#include "timing_watch.h"

#include <cstdint>
#include <optional>
#include <string>

namespace timing {

// One passage the tick took from a reply, after the car table and the race
// have taken it.
struct LapEvent {
    int car = 0;               // 1 to 8
    std::int32_t unitTime = 0; // the passage on the unit's clock, ms
    // Whether the passage counts: false for one whose lap came to 0 ms or
    // less (the unit's clock went back); the car's next lap is timed from
    // it, and nothing else of the car changed.
    bool counted = false;
    // The time since the car's previous passage, ms: the lap it completed
    // (for the first passage after a reset, its time against 0, as the
    // window shows it).
    std::int32_t lap = 0;
    std::int32_t lapCount = 0; // after the passage; 0 for the first
    bool hadBestLap = false;   // before the passage
    std::int32_t bestLapBefore = 0;
    bool hasBestLap = false; // after it
    std::int32_t bestLap = 0;
    // The name the car goes by at this passage (never empty: "Auto 3").
    std::string driver;
    RaceNews race;       // what the passage changed in the race
    std::int64_t at = 0; // the owner's steady clock, ms
    // The car crossed during the start's countdown ("Frühstart Auto 3"),
    // said once a session.
    bool jumpStart = false;

    // The first passage after a reset starts the first lap; it completes none.
    bool completesLap() const { return counted && lapCount >= 1; }
    bool newBestLap() const { return hasBestLap && (!hadBestLap || bestLap < bestLapBefore); }
};

// The car table was reset (a connect's reset or "Zeit nullen"): a new race.
struct ResetEvent {
    Race ended;          // the race as it stood before the reset
    std::int64_t at = 0; // the owner's steady clock, ms
};

// The user's link to the unit changed.
struct LinkEvent {
    enum class Kind { Opened, Lost, Back, Closed };
    Kind kind = Kind::Closed;
    std::string port;
};

// A poll tick of an open link, before its poll: what the race's own clock
// changed (the quiet after the winner, the time left).
struct TickEvent {
    bool linkUp = false;
    RaceNews race;
    bool phaseChanged = false;
    std::int64_t at = 0;
    // A timed session's time left at this tick; none for laps or open.
    std::optional<std::int64_t> remaining;
};

// Every view follows the same moments; a view overrides what it needs.
class RunView {
public:
    virtual ~RunView() = default;
    virtual void lap(const LapEvent&) {}
    virtual void reset(const ResetEvent&) {}
    virtual void link(const LinkEvent&) {}
    virtual void timingStep(TimingWatch::Step) {}
    virtual void tick(const TickEvent&) {}
};

} // namespace timing
