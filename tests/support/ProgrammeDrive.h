// The sessions of an evening's programme, and a race control driven as the
// poll cycle drives it: for the suites of the evening's rules and views.
#pragma once

#include "timing/race_control.h"

#include <cstdint>

namespace programme_drive {

inline timing::Session training(int minutes = 0) {
    return timing::Session{timing::SessionKind::Training, 0, minutes, 0};
}
inline timing::Session qualifying(int minutes) {
    return timing::Session{timing::SessionKind::Qualifying, 0, minutes, 0};
}
// jump: the seconds of a jump start's penalty; 0 warns only.
inline timing::Session race(int laps, int minutes = 0, int jump = 0) {
    return timing::Session{timing::SessionKind::Race, laps, minutes, jump};
}

// The unit's clock runs this far ahead of the owner's.
inline constexpr std::int32_t UnitAhead = 100000;

// A counted passage of car at the owner's time now.
inline timing::RaceControl::PassageNews pass(timing::RaceControl& control, int car,
                                             timing::RaceControl::Millis now) {
    return control.passage(car, std::int32_t(now) + UnitAhead, true, now);
}

// Ticks every 100 ms from..to, as the poll timer does; whether the lights
// went out on the way.
inline bool ticks(timing::RaceControl& control, timing::RaceControl::Millis from,
                  timing::RaceControl::Millis to) {
    bool out = false;
    for (timing::RaceControl::Millis now = from; now <= to; now += 100)
        out = control.tick(now, true).lights.out || out;
    return out;
}

} // namespace programme_drive
