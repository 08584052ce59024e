// The evening's part of the page's state: what the board shows of the
// programme (the head line, the lights, the flag, the grid, the rows with
// their penalties, the last result, the evening's table), as finished texts.
#pragma once

#include "timing/session_board.h"

#include <QJsonObject>

namespace scoreboard {

// The part "evening" of the state; members that say nothing are left out.
QJsonObject eveningJson(const timing::SessionBoard& board);

} // namespace scoreboard
