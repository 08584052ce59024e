// The page's plain values and the timing's own, one to one: a session, a
// penalty, and where the evening stands as the race control holds it.
#pragma once

#include "racecontrol/Director.h"
#include "timing/race_control.h"

#include <array>
#include <vector>

namespace racecontrol {

timing::Session timingSession(const Session& session);
Session pageSession(const timing::Session& session);
std::vector<timing::Session> timingSessions(const std::vector<Session>& sessions);

timing::PenaltyKind timingPenalty(PenaltyKind kind);
PenaltyKind pagePenalty(timing::PenaltyKind kind);

Evening::Phase phaseOf(timing::SessionState state);

// The board's head: "Lauf 2 von 4 · Qualifying 3 Minuten · noch 2:13".
QString headLine(const timing::RaceControl& control, timing::RaceControl::Millis now);

// The evening as the page shows it; names by car number as entered.
Evening eveningOf(const timing::RaceControl& control, const std::array<QString, LastCar + 1>& names,
                  timing::RaceControl::Millis now);

} // namespace racecontrol
