// The page's state as JSON: everything the page shows, as finished texts, so
// that the page only places them and every number follows the window's rule.
#pragma once

#include "standings.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <string>

namespace scoreboard {

struct Snapshot {
    timing::Standings standings;
    std::array<QString, timing::LastCar + 1> drivers; // by car number, each named
    QString link;                                     // the window's status bar text
    bool linkLost = false;
    std::string decimalSeparator = ".";
    quint64 version = 0;
};

// A car's shown name: its driver's, else "Auto N".
QString driverName(int car, const QString& name);

QByteArray stateJson(const Snapshot& snapshot);

} // namespace scoreboard
