// The bridge between the main window and the live standings page: the page's
// server the window owns, fed from the window's car table, its two name
// fields and its status bar after each change the window shows.
#pragma once

#include "Limits.h"
#include "StartupSettings.h"
#include "State.h"
#include "cars.h"
#include "race.h"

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
}

class FormScoreboard {
public:
    FormScoreboard(std::array<std::string, timing::LastCar + 1> driverNames,
                   std::string decimalSeparator, const scoreboard::Limits& limits);
    ~FormScoreboard();

    // Starts listening; returns the status-log lines.
    QStringList listen(const session::ScoreboardSettings& settings);
    scoreboard::Server& server() { return *server_; }

    // Pushes the window's state to the page, as the window shows it now;
    // now is the race's clock.
    void show(const timing::CarTable& cars, const timing::Race& race, std::int64_t now,
              const QString& firstDriver, const QString& secondDriver, const QString& link,
              bool linkLost, const QString& banner);

    // The race that a reset is about to end: its result stays on the page
    // until the next race's first lap is complete.
    void keepLastRace(const timing::Race& race);

private:
    // The table keeps no lap time: the last laps are taken from the passages
    // seen here, one per tick, in the window's rule (the first against 0).
    void follow(const timing::CarTable& cars);
    // The race beside the table, and the table in the race's order once
    // the winner is in.
    void showRace(scoreboard::Snapshot& snapshot, const timing::Race& race, std::int64_t now) const;
    std::vector<scoreboard::RacePlace> placesOf(const std::vector<timing::Placing>& placings,
                                                bool all) const;

    // The laps each car's chart line shows: its latest, the oldest first.
    // Bounded, so that a long race does not grow every state it pushes.
    static constexpr std::size_t ChartedLaps = 50;

    std::array<std::string, timing::LastCar + 1> driverNames_;
    std::string decimalSeparator_;
    std::unique_ptr<scoreboard::Server> server_;
    bool resetSeen_ = false;
    std::array<std::int32_t, timing::LastCar + 1> seenLaps_{};
    std::array<std::int32_t, timing::LastCar + 1> seenPassage_{};
    std::array<std::int32_t, timing::LastCar + 1> lastLaps_{};
    std::array<std::vector<std::int32_t>, timing::LastCar + 1> lapTimes_;
    std::array<QByteArray, timing::LastCar + 1> lapTimesJson_; // as the state carries them
    quint64 version_ = 0;
    std::array<QString, timing::LastCar + 1> shownNames_; // as the latest state named them
    std::optional<scoreboard::LastRace> lastRace_;
};
