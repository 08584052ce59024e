// What the records database answers: the figures of a track, the sessions
// of an evening with their classifications, a driver's evenings on a track.
// Read-only; for the live view on the record's thread and for the report.
#pragma once

#include "history/HistoryChanges.h"

#include "timing/evening.h"
#include "timing/records.h"

#include <QSqlDatabase>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace history {

// The track's row, or none when the file has no such track.
std::optional<std::int64_t> trackIdOf(QSqlDatabase& db, const std::string& track);

// Every driver's best on the track, one per driver, with the evening it was
// driven: one index seek per driver.
std::vector<timing::LapMark> bestsOf(QSqlDatabase& db, std::int64_t track);

struct HeldSession {
    std::int64_t id = 0;
    std::string track;
    std::string kind;
    std::string rule;
    std::string started;
    std::string ended;
    bool aborted = false;
    std::int64_t passages = 0;
    std::vector<ClassifiedRow> rows; // in place order
};

// The sessions of an evening (ISO date), in the order they started.
std::vector<HeldSession> sessionsOf(QSqlDatabase& db, const std::string& evening);

// The sessions as the evening's table reads them.
std::vector<timing::SessionResult> resultsOf(const std::vector<HeldSession>& sessions);
timing::SessionKind kindOf(const std::string& kind);
std::string kindName(timing::SessionKind kind);

// The evenings the file holds, ISO dates ascending.
std::vector<std::string> eveningsHeld(QSqlDatabase& db);

struct EveningBest {
    timing::Date evening;
    std::int32_t lap = 0;
};

// A driver's best lap per evening on the track, oldest evening first.
std::vector<EveningBest> historyOf(QSqlDatabase& db, std::int64_t track, const std::string& driver);

} // namespace history
