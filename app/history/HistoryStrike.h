// A lap taken back ("Runde streichen") in the records: in the file, and in
// the changes that wait to be written. Either way the ghost stays a row,
// as the race file keeps its passage, but marked struck, so that no figure
// counts it; the car's later passages of the session count one lap less,
// and the one after the ghost is timed from the passage before it.
#pragma once

#include "history/HistoryChanges.h"

#include <QSqlDatabase>

#include <cstdint>
#include <deque>
#include <string>

namespace history {

// The strike among the changes waiting: true when the ghost waits there
// too (then everything it moves waits after it, and the file needs nothing).
bool strikeWaiting(std::deque<Change>& waiting, const Strike& strike);

// The strike in the file, for the session's row, inside the caller's
// transaction. A ghost the file does not hold (dropped while a full disk
// held the changes) changes nothing. False with the database's reason.
bool strikeWritten(QSqlDatabase& db, std::int64_t session, const Strike& strike,
                   std::string& problem);

} // namespace history
