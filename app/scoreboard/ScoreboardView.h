// The bridge between the main window and the live standings page: the page's
// server the window owns, fed from the window's car table, its lap history,
// the cars' names and its status bar after each change the window shows.
#pragma once

#include "scoreboard/State.h"
#include "scoreboard/server/Limits.h"
#include "session/StartupSettings.h"
#include "timing/cars.h"
#include "timing/lap_history.h"
#include "timing/race.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace scoreboard {
class Server;
struct Listening;

// The status-log lines of a listen on address and port: one
// "Anzeigetafel: http://ADDR:PORT/" per address the page can be reached at,
// or one "Anzeigetafel: <reason>".
QStringList listenLines(const Listening& listening, const QString& address, int port);
} // namespace scoreboard

class FormScoreboard {
public:
    FormScoreboard(std::string decimalSeparator, const scoreboard::Limits& limits);
    ~FormScoreboard();

    // Starts listening; returns the status-log lines.
    QStringList listen(const session::ScoreboardSettings& settings);
    scoreboard::Server& server() { return *server_; }

    // By car number, each car's name as every view names it.
    using Names = std::array<QString, timing::LastCar + 1>;

    // Pushes the window's state to the page, as the window shows it now;
    // now is the race's clock.
    void show(const timing::CarTable& cars, const timing::LapHistory& laps,
              const timing::Race& race, std::int64_t now, const Names& names, const QString& link,
              bool linkLost, const QString& banner);

    // The race that a reset is about to end: its result stays on the page
    // until the next race's first lap is complete.
    void keepLastRace(const timing::Race& race);

private:
    // The race beside the table, and the table in the race's order once
    // the winner is in.
    void showRace(scoreboard::Snapshot& snapshot, const timing::Race& race, std::int64_t now) const;
    std::vector<scoreboard::RacePlace> placesOf(const std::vector<timing::Placing>& placings,
                                                bool all) const;

    std::string decimalSeparator_;
    std::unique_ptr<scoreboard::Server> server_;
    quint64 version_ = 0;
    std::array<QString, timing::LastCar + 1> shownNames_; // as the latest state named them
    std::optional<scoreboard::LastRace> lastRace_;
};
