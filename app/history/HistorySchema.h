// The tables of the records database and the steps from each version to
// the next. A file says its version in SQLite's user_version and that it is
// ours in application_id; every step runs in the transaction of the open
// that finds the file older than this program.
#pragma once

#include <QSqlDatabase>
#include <QString>

namespace history {

// "OVAL": a file whose application_id says otherwise is not ours.
inline constexpr int ApplicationId = 0x4F56414C;

// 1: tracks, drivers, sessions, passages, classifications.
// 2: each passage carries its track, for the records index, and each
//    session the key by which an imported race file is known again.
// 3: a passage taken back ("Runde streichen") is marked struck: kept, as
//    the race file keeps it, but no lap of any figure.
inline constexpr int SchemaVersion = 3;

// Brings the open database from version `from` to `upTo` (one step after
// the other), inside a transaction of the caller's. False with problem set
// when a step fails.
bool migrate(QSqlDatabase& db, int from, int upTo, QString& problem);

// The version of the open database, or -1 when it cannot be read.
int schemaVersionOf(QSqlDatabase& db);

} // namespace history
