// A lap taken back ("Runde streichen") in the records file. The ghost stays
// a row, as the race file keeps its passage (with its strike mark), but
// marked struck, so that no figure and no report counts it; the car's later
// passages of the session count one lap less, and the one after the ghost
// is timed from the passage before it. The strike goes to the file in order
// with the passages: a ghost that still waits is written in the same
// transaction as its strike, so the file never holds it as a lap.
#pragma once

#include "history/HistoryChanges.h"

#include <QSqlDatabase>

#include <cstdint>
#include <string>

namespace history {

// The strike in the file, for the session's row, inside the caller's
// transaction. A ghost the file does not hold (dropped while a full disk
// held the changes) changes nothing. False with the database's reason.
bool strikeWritten(QSqlDatabase& db, std::int64_t session, const Strike& strike,
                   std::string& problem);

} // namespace history
