// What the poll cycle tells the views, one value per moment: a passage, a
// reset, a change of the link, a step of the timing watch and a poll tick;
// and, of the race director's side, a lap taken back.
// The run (run.h) builds each value once; every view (the speech, the race
// record, the standings page, and whatever comes next) reads it and never
// the car table, so that no view works a lap out a second time.
//
// A view that shows more than the latest moment keeps what it needs of the
// events itself (the page its chart, the speech the announced best laps)
// and drops it at a reset.
#pragma once

#include "timing/evening.h"
#include "timing/race.h"
#include "timing/standings.h"
#include "timing/start_lights.h"
#include "timing/timing_watch.h"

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
    // The car had finished its race before this passage: the passage is
    // recorded, but it changes no best lap, chart or speech of the race
    // (the best lap fields stay as they were at the finish).
    bool afterFinish = false;
    bool hadBestLap = false;        // before the passage
    std::int32_t bestLapBefore = 0; // only meaningful with hadBestLap
    bool hasBestLap = false;        // after it
    std::int32_t bestLap = 0;       // only meaningful with hasBestLap
    // The name the car goes by at this passage (driverName: never empty,
    // "Auto 3").
    std::string driver;
    // The car's result after the passage, as the race and the standings
    // take it: laps, latest passage, last lap, best lap. For a passage that
    // does not count, the latest passage moves and the rest stays.
    CarResult result;
    RaceNews race;       // what the passage changed in the race
    Race raceNow;        // the whole race after the passage
    std::int64_t at = 0; // the owner's steady clock, ms
    // The car crossed during the start's countdown ("Frühstart Auto 3"),
    // said once a session.
    bool jumpStart = false;
    // A session of the programme ended by its rule with this passage.
    bool sessionOver = false;
    // An evening of sessions, and none under way to take the passage
    // (before its start, after its end or its abort): it belongs to no
    // session, and so to no session's file.
    bool outsideSession = false;

    // The first passage after a reset starts the first lap; it completes none.
    bool completesLap() const { return counted && lapCount >= 1; }
    bool newBestLap() const { return hasBestLap && (!hadBestLap || bestLap < bestLapBefore); }
};

// The car table was reset (a connect's reset or "Zeit nullen"): a new race.
struct ResetEvent {
    Race ended;          // the race as it stood before the reset
    Race raceNow;        // the new race, before its first passage
    std::int64_t at = 0; // the owner's steady clock, ms
    // A session of the programme begins with it (its start, or its restart
    // by "Zeit nullen"), of this kind; none for the race "[Race]" describes.
    std::optional<SessionKind> session;
    // An evening of sessions whose reset begins none (the session waits,
    // ended or was broken off): no race begins with it.
    bool outsideSession = false;
};

// "Runde streichen": the car's latest lap was a ghost. The car table took
// its passage back, so that the car's next lap is timed from the passage
// before it; what follows is the car as the table holds it now.
struct StrikeEvent {
    int car = 0;               // 1 to 8
    std::int32_t unitTime = 0; // the passage taken back, on the unit's clock
    // It came after the car's finish: it was no lap of the race, and no
    // best lap, chart or speech of the race changes.
    bool afterFinish = false;
    // No counted passage of the car came after it: the lap taken back was
    // the car's latest (else later laps were timed anew).
    bool latest = true;
    std::int32_t lapCount = 0; // after the strike
    std::int32_t lastLap = 0;  // the lap of the car's latest counted passage now
    bool hasBestLap = false;
    std::int32_t bestLap = 0; // only meaningful with hasBestLap
    CarResult result;         // as a passage's event carries it
    Race raceNow;             // the race as if the ghost had never crossed
    std::int64_t at = 0;      // the owner's steady clock, ms
};

// The user's link to the unit changed.
struct LinkEvent {
    enum class Kind {
        Opened, // connected; the reset follows
        Lost,   // the device went away, or did not take the reset
        Back,   // the device is there again on the same link
        Closed, // disconnected by the user, or another device took the name
    };
    Kind kind = Kind::Closed;
    std::string port; // the link's port name, "COM3"
};

// A poll tick of an open link, before its poll: what the race's own clock
// changed (the quiet after the winner, the time left).
struct TickEvent {
    bool linkUp = false;       // the link is up (not lost) at this tick
    RaceNews race;             // only lastLap: a tick finishes no car
    bool phaseChanged = false; // the race's phase moved with this tick
    Race raceNow;              // the whole race after the tick
    std::int64_t at = 0;       // the owner's steady clock, ms
    // A timed session's time left at this tick; none for laps or open.
    std::optional<std::int64_t> remaining;
    // What the start lights did since the tick before (a session's
    // countdown only).
    StartLights::Step lights;
    // A session of the programme ended by its rule at this tick.
    bool sessionOver = false;
};

// Every view follows the same moments; a view overrides what it needs.
// The window hands each moment to every view it registered, in the order
// of registration, on the user-interface thread.
class RunView {
public:
    virtual ~RunView() = default;
    virtual void lap(const LapEvent&) {}
    virtual void reset(const ResetEvent&) {}
    virtual void link(const LinkEvent&) {}
    virtual void timingStep(TimingWatch::Step) {}
    virtual void tick(const TickEvent&) {}
    virtual void struck(const StrikeEvent&) {}
    // The window closes: the race as it stands then, as no reset ends it.
    virtual void closing(const Race&) {}
};

} // namespace timing
