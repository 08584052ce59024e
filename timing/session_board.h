// What the board shows of the evening, as finished texts: the session's
// head line, the start lights, a jump start, the yellow flag, the grid
// before a race, the classification with its penalties, the last
// session's result between sessions and the evening's table. One pure
// value from the race control, the owner's clock and the drivers' names,
// so that every state the board gets is made by the same rule.
#pragma once

#include "timing/race_control.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace timing {

// A car of a classification as the board lists it.
struct BoardCar {
    int place = 0;
    int car = 0;
    std::string driver;
    int laps = 0;
    std::string best;                   // "7.812"; empty without a best lap
    std::string gap;                    // "+1.204", "+1 Runde"; empty for the first
    std::vector<std::string> penalties; // "+5 s Frühstart", in the order given
    bool finished = false;
};

struct GridSlot {
    int position = 0; // 1-based
    int car = 0;
    std::string driver;
};

// A session that ended, as the board keeps it until the next one runs.
struct EndedSession {
    std::string title; // "Qualifying 3 Minuten", "Rennen 10 Runden · abgebrochen"
    bool aborted = false;
    std::vector<BoardCar> cars;
};

struct EveningBoardRow {
    int place = 0;
    std::string driver;
    int points = 0;
    int wins = 0;
    int races = 0;
    std::string best; // the driver's best lap of the evening; empty for none
};

struct SessionBoard {
    // "Lauf 2 von 4 · Qualifying · noch 2:13", "Lauf 3 von 4 · Rennen · Runde 5 von 10".
    std::string head;
    // While a timed session's clock runs: the head line without its time
    // and the time left, so that the page counts down between states.
    std::string headStem;
    std::optional<std::int64_t> remainingMs;
    SessionState state = SessionState::Waiting;
    std::optional<int> lights;           // during the countdown: 0 to 5 on
    std::string flag;                    // "Gelbe Flagge" while it is out
    std::vector<std::string> jumpStarts; // "Frühstart Auto 3", while the session runs
    std::vector<GridSlot> grid;          // before a race that has one
    // The current session's classification; none while it waits for its start.
    std::optional<std::vector<BoardCar>> cars;
    std::optional<EndedSession> last;   // between sessions
    std::vector<EveningBoardRow> table; // after two sessions or more
    std::string eveningBest;            // "Schnellste Runde des Abends: 7.812 s von Anna"
};

inline constexpr const char* GridTitle = "Startaufstellung";
inline constexpr const char* YellowFlagText = "Gelbe Flagge";
inline constexpr const char* EveningTitle = "Wertung des Abends";

// By car number, each car's name as every view names it.
using DriverNames = std::array<std::string, LastCar + 1>;

SessionBoard sessionBoard(const RaceControl& control, RaceControl::Millis now,
                          const DriverNames& names, const std::string& decimalSeparator);

// "Frühstart Auto 3".
std::string jumpStartText(int car);

} // namespace timing
