// The programme and where the evening stands as the section "[Programme]"
// of ovalis.ini keeps them, so that both survive a restart:
//
//   [Programme]
//   Session1=Training 10 Minutes
//   Session2=Qualifying 3 Minutes
//   Session3=Race 10 Laps +5s
//   Current=2
//   State=finished
//   Since=2027-01-04_19-58-12
//
// Since= is when the evening began, as the race files name their start:
// the session files from then on are the evening's (an evening kept
// without it reads the files of the day Ovalis starts on).
//
// Read tolerantly: a value that is no session, position or state is left
// out with one problem line saying what is kept instead.
#pragma once

#include "timing/programme.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace timing {

using IniSection = std::vector<std::pair<std::string, std::string>>;

// Session1 to Session20; more is no evening.
inline constexpr int MaxSessions = 20;

// "Race 10 Laps +5s": the kind (Training, Qualifying, Race; or Rennen), a
// number with "Laps"/"Minutes" (or Runden/Minuten; a bare number is
// minutes, laps for a race) and the jump start's seconds (+5s, +10s).
// Letter case does not matter. None for anything else.
std::optional<Session> sessionOf(std::string_view text);
std::string sessionValue(const Session& session);

std::string stateValue(SessionState state);
std::optional<SessionState> stateOf(std::string_view text);

// The programme of the section, its position restored; without a usable
// session the evening "[Race]" describes (fallback). Each value left out
// adds a line to problems ("Programm: ungültige Angabe Session2=Race x,
// ausgelassen").
Programme programmeOf(const IniSection& section, const RaceRule& fallback,
                      std::vector<std::string>& problems);

// The section's keys and values for the programme as it stands, in order.
IniSection programmeSection(const Programme& programme);

} // namespace timing
