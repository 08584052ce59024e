// The page's state as JSON: everything the page shows, as finished texts, so
// that the page only places them and every number follows the window's rule.
#pragma once

#include "standings.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <string>
#include <vector>

namespace scoreboard {

struct Snapshot {
    timing::Standings standings;
    std::array<QString, timing::LastCar + 1> drivers; // by car number, each named
    // By car number: lapTimesJson of the car's latest laps; empty for none.
    std::array<QByteArray, timing::LastCar + 1> lapTimes;
    QString link; // the window's status bar text
    bool linkLost = false;
    // Why the timing stands still, for the page's banner; empty while it runs.
    QString banner;
    std::string decimalSeparator = ".";
    quint64 version = 0;
};

// A car's shown name: its driver's, else "Auto N".
QString driverName(int car, const QString& name);

// A car's latest lap times in ms, the oldest first (the last is the lap of
// its lap count), as the JSON array the state carries: "[4123,4098]".
QByteArray lapTimesJson(const std::vector<std::int32_t>& laps);

QByteArray stateJson(const Snapshot& snapshot);

} // namespace scoreboard
