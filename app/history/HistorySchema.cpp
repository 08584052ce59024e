#include "history/HistorySchema.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace history {

namespace {

// The first version as it was written; never changed afterwards, so that a
// file of that version is read as it is.
const char* const Version1[] = {
    "CREATE TABLE tracks (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE)",
    "CREATE TABLE drivers (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE)",
    // kind: "training", "qualifying" or "race"; rule: "Laps=20",
    // "Minutes=10" or empty for open practice; the times are ISO local
    // times with milliseconds; evening the ISO date the session belongs to.
    "CREATE TABLE sessions (id INTEGER PRIMARY KEY,"
    " track INTEGER NOT NULL REFERENCES tracks(id), kind TEXT NOT NULL, rule TEXT NOT NULL,"
    " started TEXT NOT NULL, ended TEXT, aborted INTEGER NOT NULL DEFAULT 0,"
    " evening TEXT NOT NULL)",
    // One row per recorded passage; lap_ms is NULL for a car's first
    // passage of a session, which completes no lap.
    "CREATE TABLE laps (id INTEGER PRIMARY KEY,"
    " session INTEGER NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,"
    " car INTEGER NOT NULL, driver INTEGER NOT NULL REFERENCES drivers(id),"
    " lap_number INTEGER NOT NULL, lap_ms INTEGER, unit_ms INTEGER NOT NULL,"
    " wall_clock TEXT NOT NULL)",
    "CREATE INDEX laps_session ON laps(session)",
    "CREATE TABLE classification (session INTEGER NOT NULL REFERENCES sessions(id)"
    " ON DELETE CASCADE, place INTEGER NOT NULL, car INTEGER NOT NULL,"
    " driver INTEGER NOT NULL REFERENCES drivers(id), laps INTEGER NOT NULL,"
    " total_ms INTEGER, best_lap_ms INTEGER, finished INTEGER NOT NULL,"
    " PRIMARY KEY (session, place))",
    "CREATE INDEX sessions_evening ON sessions(evening)",
};

const char* const Version2[] = {
    "ALTER TABLE laps ADD COLUMN track INTEGER REFERENCES tracks(id)",
    "UPDATE laps SET track = (SELECT track FROM sessions WHERE sessions.id = laps.session)",
    // A driver's best on a track is the first row of this index from
    // (track, driver): a seek, however many laps the file holds.
    "CREATE INDEX laps_best ON laps(track, driver, lap_ms)",
    "ALTER TABLE sessions ADD COLUMN source_key TEXT",
    "CREATE INDEX sessions_key ON sessions(source_key)",
};

const char* const Version3[] = {
    "ALTER TABLE laps ADD COLUMN struck INTEGER NOT NULL DEFAULT 0",
};

template <std::size_t N>
bool run(QSqlDatabase& db, const char* const (&statements)[N], QString& problem) {
    for (const char* statement : statements) {
        QSqlQuery query(db);
        if (!query.exec(QString::fromLatin1(statement))) {
            problem = query.lastError().text();
            return false;
        }
    }
    return true;
}

} // namespace

bool migrate(QSqlDatabase& db, int from, int upTo, QString& problem) {
    for (int version = from + 1; version <= upTo; ++version) {
        const bool done = version == 1   ? run(db, Version1, problem)
                          : version == 2 ? run(db, Version2, problem)
                          : version == 3 ? run(db, Version3, problem)
                                         : false;
        if (!done) {
            if (problem.isEmpty())
                problem = QStringLiteral("keine Stufe zu Version %1").arg(version);
            return false;
        }
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("PRAGMA user_version = %1").arg(version))) {
            problem = query.lastError().text();
            return false;
        }
    }
    return true;
}

int schemaVersionOf(QSqlDatabase& db) {
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return -1;
    return query.value(0).toInt();
}

} // namespace history
