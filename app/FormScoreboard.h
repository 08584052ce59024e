// The bridge between the main window and the live standings page: the page's
// server the window owns, fed from the window's car table, its two name
// fields and its status bar after each change the window shows.
#pragma once

#include "Limits.h"
#include "StartupSettings.h"
#include "cars.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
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

    // Pushes the window's state to the page, as the window shows it now.
    void show(const timing::CarTable& cars, const QString& firstDriver, const QString& secondDriver,
              const QString& link, bool linkLost, const QString& banner);

private:
    // The table keeps no lap time: the last laps are taken from the passages
    // seen here, one per tick, in the window's rule (the first against 0).
    void follow(const timing::CarTable& cars);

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
};
