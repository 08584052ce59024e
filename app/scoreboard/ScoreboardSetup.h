// The bridge between the main window and the live standings page: the
// page's view the window registers when the settings give it a port, and
// the window's part of each state the page pushes.
#pragma once

#include "scoreboard/ScoreboardView.h"

#include <QString>
#include <QStringList>

namespace scoreboard {
struct Listening;

// The status-log lines of a listen on address and port: one
// "Anzeigetafel: http://ADDR:PORT/" per address the page can be reached at,
// or one "Anzeigetafel: <reason>".
QStringList listenLines(const Listening& listening, const QString& address, int port);
} // namespace scoreboard
