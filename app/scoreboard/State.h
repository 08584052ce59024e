// The page's state as JSON: everything the page shows, as finished texts, so
// that the page only places them and every number follows the window's rule.
#pragma once

#include "scoreboard/RecordsShown.h"
#include "timing/race.h"
#include "timing/session_board.h"
#include "timing/standings.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace scoreboard {

// One car of a race's result as the page names it.
struct RacePlace {
    int place = 0;
    int car = 0;
    QString driver;
    bool finished = false;
};

// A race as the page shows it, beside the table.
struct RaceView {
    QString line; // "Runde 12 von 20", "noch 3:12", "Schlussrunde", ...
    // A time race's time left when the state is made, while it runs: the
    // page counts it down between states.
    std::optional<std::int64_t> remainingMs;
    QString winner; // empty until there is one
    bool over = false;
    std::vector<RacePlace> places; // the finished cars, and all once it is over
};

// The previous race's result, kept on the page after a reset for a while.
struct LastRace {
    QString winner;
    std::vector<RacePlace> places;
};

struct Snapshot {
    timing::Standings standings;
    std::array<QString, timing::LastCar + 1> drivers; // by car number, each named
    // By car number: the car's charted laps in ms, the oldest first (the
    // last is the lap of its lap count); empty for none.
    std::array<std::vector<std::int32_t>, timing::LastCar + 1> lapTimes;
    QString link; // the window's status bar text
    bool linkLost = false;
    // Why the timing stands still, for the page's banner; empty while it runs.
    QString banner;
    std::string decimalSeparator = ".";
    quint64 version = 0;
    std::optional<RaceView> race;     // none in open practice
    std::optional<LastRace> lastRace; // none once the new race's first lap is done
    // What the board shows of an evening's programme; none for the plain board.
    std::optional<timing::SessionBoard> evening;
    std::optional<RecordsShown> records; // none without the records across evenings
};

// A text as a JSON string: quotes, backslashes and control characters
// escaped, the rest as it is, in UTF-8.
QByteArray stringJson(const QString& text);

// The whole state, one JSON object, its members written in turn.
QByteArray stateJson(const Snapshot& snapshot);

// The "race" block of the state: the race line, the winner and the places.
QJsonObject raceJson(const RaceView& race, const std::optional<LastRace>& lastRace);

} // namespace scoreboard
