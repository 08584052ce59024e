/*
 * Keeps sessions, laps and classifications in one SQLite file that a lock file reserves for one
 * program at a time. open takes the lock, checks the file, moves a foreign or damaged one aside,
 * brings the schema up to date and looks up the track; write, importSession and bests need that to
 * have succeeded. write and importSession each run as one transaction and pass their changes
 * through apply, which turns session numbers and driver names into row ids. Those ids are
 * remembered in the object only after a commit, and close forgets them.
 */
#include "history/HistoryDatabase.h"

#include "history/HistoryQueries.h"
#include "history/HistorySchema.h"
#include "history/HistoryStrike.h"
#include "record/RecordFile.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QFile>
#include <QLockFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <fstream>

namespace history {

namespace fs = std::filesystem;

namespace {

// Each database object its own connection: Qt names them per process.
QString newConnectionName() {
    // The counter is atomic, so objects made on different threads still get different names.
    static QAtomicInt next;
    return QStringLiteral("ovalis-history-%1").arg(next.fetchAndAddRelaxed(1));
}

QString text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

// Prefers the database's own words and falls back to Qt's full error text when there are none.
std::string reasonOf(const QSqlError& error) {
    const QString database = error.databaseText();
    return (database.isEmpty() ? error.text() : database).toStdString();
}

// A typed null is stored as SQL NULL, which keeps "no lap time" apart from a lap of 0 ms.
QVariant nullable(const std::optional<std::int32_t>& value) {
    return value ? QVariant(qint64(*value)) : QVariant(QMetaType(QMetaType::LongLong));
}

QVariant nullable64(const std::optional<std::int64_t>& value) {
    return value ? QVariant(qint64(*value)) : QVariant(QMetaType(QMetaType::LongLong));
}

// A file SQLite made begins with these 16 bytes; anything else is not a
// database at all, and SQLite would refuse it only at the first query.
bool beginsAsSqlite(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    char head[16] = {};
    in.read(head, sizeof head);
    // A file shorter than 16 bytes fails on the count read. The zero byte at the end is compared
    // on its own, because a string literal compared as text would stop before it.
    return in.gcount() == sizeof head && std::string(head, 15) == "SQLite format 3" &&
           head[15] == '\0';
}

} // namespace

// Renames the file within its folder, adding ".beiseite-" and the local time. If that name is
// taken it tries "_2", "_3" and so on up to "_100". Returns the new path, or an empty one when the
// rename fails or all the names are taken. The database must be closed by then.
fs::path moveAside(const fs::path& file) {
    const QString stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    for (int copy = 1; copy <= 100; ++copy) {
        fs::path aside = file;
        aside += ".beiseite-" + stamp.toStdString() + (copy > 1 ? "_" + std::to_string(copy) : "");
        std::error_code error;
        if (fs::exists(aside, error))
            continue;
        fs::rename(file, aside, error);
        if (error)
            return {};
        // The journals belong to the file moved: left behind, they would be
        // read into the new one.
        for (const char* journal : {"-wal", "-shm", "-journal"}) {
            fs::path from = file;
            from += journal;
            fs::path to = aside;
            to += journal;
            if (fs::exists(from, error))
                fs::rename(from, to, error);
        }
        return aside;
    }
    return {};
}

HistoryDatabase::HistoryDatabase() : connectionName_(newConnectionName()) {}

HistoryDatabase::~HistoryDatabase() {
    close();
}

// Can be called at any time, also when nothing is open; open itself begins with it. The order
// matters: the prepared query and db_ both hold the connection, and Qt wants no user of it left
// when removeDatabase runs. The lock goes after the database is closed, so that no other program
// gets in while the file is still in use here. The remembered ids are dropped because another file
// numbers its rows differently.
void HistoryDatabase::close() {
    insertLap_.reset();
    if (db_.isValid()) {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName_);
    }
    open_ = false;
    if (lock_)
        lock_->unlock();
    lock_.reset();
    sessions_.clear();
    driverIds_.clear();
}

// Tries once, without waiting. LockFailedError means that another program holds the lock; other
// errors are reported as a folder that cannot be written. file_ must be set before the call, since
// both messages name it.
bool HistoryDatabase::lock(const fs::path& folder, std::vector<std::string>& lines) {
    lock_ = std::make_unique<QLockFile>(QString::fromStdString((folder / LockFileName).string()));
    // Never stale by age: only a lock whose program is gone (killed, or
    // ended without a word) is taken over.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0))
        return true;
    if (lock_->error() == QLockFile::LockFailedError)
        lines.push_back(record::pathText(file_) +
                        " wird schon von einem anderen Ovalis benutzt; es gilt nur das "
                        "Rennprotokoll");
    else
        lines.push_back(record::pathText(file_) + " kann nicht geöffnet werden: Ordner " +
                        record::pathText(folder) +
                        " kann nicht beschrieben werden; es gilt nur das Rennprotokoll");
    lock_.reset();
    return false;
}

// Makes the folder if needed, locks it and leaves a checked file with its track row ready for
// write. The lines are meant for the user and may also come with a success, as when an old file
// was moved aside and a new one begun.
bool HistoryDatabase::open(const fs::path& folder, const std::string& track,
                           std::vector<std::string>& lines) {
    close();
    record::Failure failure;
    record::RecordFolder made;
    if (!made.make(folder, failure)) {
        lines.push_back("Ordner " + record::pathText(folder) + " kann nicht angelegt werden: " +
                        failure.reason + "; es gilt nur das Rennprotokoll");
        return false;
    }
    const fs::path madeAt = made.path();
    file_ = madeAt / DatabaseFileName;
    if (!lock(madeAt, lines))
        return false;
    // Twice at most: once as found, once more as a new file after the found
    // one was moved aside.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::error_code error;
        bool moveAsideNow = false;
        std::string why;
        // A missing file or one of 0 bytes goes on to SQLite, which starts a new database in it.
        // Only a file that has content without SQLite's header is set aside without being opened.
        if (fs::exists(file_, error) && fs::file_size(file_, error) > 0 && !beginsAsSqlite(file_)) {
            moveAsideNow = true;
            why = "ist keine Datenbank";
        } else {
            db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
            db_.setDatabaseName(QString::fromStdString(file_.string()));
            // A report reading the file, or an import writing it, holds it
            // for moments: wait for it rather than fail.
            db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
            if (!db_.open()) {
                why = "kann nicht geöffnet werden: " + reasonOf(db_.lastError());
                lines.push_back(record::pathText(file_) + " " + why +
                                "; es gilt nur das Rennprotokoll");
                close();
                return false;
            }
            if (checkAndPrepare(lines, moveAsideNow, why))
                break;
            // The connection has to be gone before the file is renamed or the next attempt adds
            // one under the same name. The queries of checkAndPrepare were local to it and have
            // already ended.
            db_.close();
            db_ = QSqlDatabase();
            QSqlDatabase::removeDatabase(connectionName_);
            // The file is to stay where it is, for instance because a newer program made it;
            // checkAndPrepare has already added the line that says why.
            if (!moveAsideNow) {
                close();
                return false;
            }
        }
        if (attempt == 1) {
            close();
            return false;
        }
        const fs::path aside = moveAside(file_);
        if (aside.empty()) {
            lines.push_back(record::pathText(file_) + " " + why +
                            " und kann nicht beiseitegelegt werden; es gilt nur das "
                            "Rennprotokoll");
            close();
            return false;
        }
        lines.push_back(record::pathText(file_) + " " + why + "; beiseitegelegt als " +
                        record::pathText(aside) + ", eine neue wird angelegt");
    }
    // The insert does nothing when the track is already there, and in that case it yields no new
    // id. The select finds the row either way.
    QSqlQuery query(db_);
    query.prepare(QStringLiteral("INSERT OR IGNORE INTO tracks(name) VALUES (?)"));
    query.addBindValue(text(track));
    QSqlQuery find(db_);
    find.prepare(QStringLiteral("SELECT id FROM tracks WHERE name = ?"));
    find.addBindValue(text(track));
    if (!query.exec() || !find.exec() || !find.next()) {
        lines.push_back(record::pathText(file_) + " kann nicht beschrieben werden: " +
                        reasonOf(query.lastError()) + "; es gilt nur das Rennprotokoll");
        close();
        return false;
    }
    // The id goes into each session and lap written from here on and limits bests and the import's
    // search to this track.
    track_ = find.value(0).toLongLong();
    open_ = true;
    return true;
}

// The checks before anything is written: a newer program's file is left
// exactly as it is; a foreign or damaged one is to be moved aside.
bool HistoryDatabase::checkAndPrepare(std::vector<std::string>& lines, bool& moveAsideNow,
                                      std::string& why) {
    // A sound file answers with the single row "ok". In any other row the text describes the
    // damage and becomes the reason in the message.
    QSqlQuery check(db_);
    if (!check.exec(QStringLiteral("PRAGMA quick_check")) || !check.next() ||
        check.value(0).toString() != QLatin1String("ok")) {
        moveAsideNow = true;
        const std::string detail = check.lastError().isValid()
                                       ? reasonOf(check.lastError())
                                       : check.value(0).toString().toStdString();
        why = "ist beschädigt (" + detail + ")";
        return false;
    }
    // Ends the read: a statement still active would hold a transaction open, and the switch to WAL
    // further down cannot be made inside one. The other two queries are finished for the same
    // reason.
    check.finish();
    QSqlQuery ids(db_);
    if (!ids.exec(QStringLiteral("PRAGMA application_id")) || !ids.next()) {
        moveAsideNow = true;
        why = "ist beschädigt (" + reasonOf(ids.lastError()) + ")";
        return false;
    }
    const int application = ids.value(0).toInt();
    ids.finish();
    const int version = schemaVersionOf(db_);
    QSqlQuery tables(db_);
    tables.exec(QStringLiteral("SELECT count(*) FROM sqlite_schema"));
    const bool empty = tables.next() && tables.value(0).toInt() == 0;
    tables.finish();
    // Accepts our own id, or a file nobody has used yet: id 0, version 0 and no object in the
    // schema. A file with id 0 that holds even one table belongs to some other program and is
    // moved aside.
    if (application != ApplicationId && !(application == 0 && version == 0 && empty)) {
        moveAsideNow = true;
        why = "ist keine Datenbank von Ovalis";
        return false;
    }
    if (version > SchemaVersion) {
        lines.push_back(record::pathText(file_) + " ist von einem neueren Ovalis (Version " +
                        std::to_string(version) +
                        "); sie bleibt unverändert, es gilt nur das Rennprotokoll");
        return false;
    }
    // All three have to run outside a transaction: inside one, SQLite ignores foreign_keys and
    // will not switch to WAL. synchronous and foreign_keys hold for the connection only, so they
    // are set at each open.
    std::string problem;
    // WAL: a killed program's last transaction is either whole in the file
    // or not at all, and a report can read while the evening is written.
    // NORMAL syncs at each checkpoint, not at each commit: a killed program
    // loses nothing committed, a power cut at most the last transactions.
    if (!exec(QStringLiteral("PRAGMA journal_mode = WAL"), problem) ||
        !exec(QStringLiteral("PRAGMA synchronous = NORMAL"), problem) ||
        !exec(QStringLiteral("PRAGMA foreign_keys = ON"), problem)) {
        lines.push_back(record::pathText(file_) + " kann nicht beschrieben werden: " + problem +
                        "; es gilt nur das Rennprotokoll");
        return false;
    }
    // Schema steps and application id are committed together. After a failure the file is still at
    // its old version, and the next start can try again.
    if (version < SchemaVersion) {
        QString failed;
        if (!db_.transaction() || !migrate(db_, version, SchemaVersion, failed) ||
            !exec(QStringLiteral("PRAGMA application_id = %1").arg(ApplicationId), problem) ||
            !db_.commit()) {
            db_.rollback();
            if (problem.empty())
                problem = failed.isEmpty() ? reasonOf(db_.lastError()) : failed.toStdString();
            lines.push_back(record::pathText(file_) + " kann nicht auf Version " +
                            std::to_string(SchemaVersion) + " gebracht werden: " + problem +
                            "; es gilt nur das Rennprotokoll");
            return false;
        }
    }
    return true;
}

// Sets problem only on failure, so an earlier text in it survives a success.
bool HistoryDatabase::exec(const QString& statement, std::string& problem) {
    QSqlQuery query(db_);
    if (query.exec(statement))
        return true;
    problem = reasonOf(query.lastError());
    return false;
}

// Finds the row id of a driver and makes the row if there is none. It looks first among the ids of
// committed rows, then among those of the running transaction, and only then asks the database. A
// new id goes into drivers, not into driverIds_, since a rollback would take the row away again.
std::optional<std::int64_t> HistoryDatabase::driverId(const std::string& name,
                                                      std::map<std::string, std::int64_t>& drivers,
                                                      std::string& problem) {
    if (const auto known = driverIds_.find(name); known != driverIds_.end())
        return known->second;
    if (const auto known = drivers.find(name); known != drivers.end())
        return known->second;
    QSqlQuery insert(db_);
    insert.prepare(QStringLiteral("INSERT OR IGNORE INTO drivers(name) VALUES (?)"));
    insert.addBindValue(text(name));
    QSqlQuery find(db_);
    find.prepare(QStringLiteral("SELECT id FROM drivers WHERE name = ?"));
    find.addBindValue(text(name));
    if (!insert.exec() || !find.exec() || !find.next()) {
        problem = reasonOf(insert.lastError().isValid() ? insert.lastError() : find.lastError());
        return std::nullopt;
    }
    return drivers[name] = find.value(0).toLongLong();
}

// Writes one change inside the transaction the caller has begun, and never commits or rolls back
// itself. On false, problem holds the reason and the caller has to roll back, as a session's end
// may have written some of its rows by then.
bool HistoryDatabase::apply(const Change& change, std::map<SessionNumber, std::int64_t>& sessions,
                            std::map<std::string, std::int64_t>& drivers, std::string& problem) {
    // Rows made in this transaction come first, then those of earlier ones, so a passage finds its
    // session whether both come in one batch or the session was written long before.
    const auto sessionRow = [&](SessionNumber number) -> std::optional<std::int64_t> {
        if (const auto made = sessions.find(number); made != sessions.end())
            return made->second;
        if (const auto made = sessions_.find(number); made != sessions_.end())
            return made->second;
        return std::nullopt;
    };
    QSqlQuery query(db_);
    if (const auto* start = std::get_if<SessionStart>(&change)) {
        query.prepare(
            QStringLiteral("INSERT INTO sessions(track, kind, rule, started, evening, source_key)"
                           " VALUES (?, ?, ?, ?, ?, ?)"));
        query.addBindValue(qint64(track_));
        query.addBindValue(text(start->kind));
        query.addBindValue(text(start->rule));
        query.addBindValue(text(start->started));
        query.addBindValue(text(start->evening));
        query.addBindValue(text(start->key));
        if (!query.exec()) {
            problem = reasonOf(query.lastError());
            return false;
        }
        // The changes that follow know the session only by its number; this entry leads them to
        // the row.
        sessions[start->session] = query.lastInsertId().toLongLong();
        return true;
    }
    if (const auto* passage = std::get_if<Passage>(&change)) {
        const auto session = sessionRow(passage->session);
        if (!session)
            return true; // a passage of a session never begun here: nothing to add it to
        const auto driver = driverId(passage->driver, drivers, problem);
        if (!driver)
            return false;
        // Laps are the most frequent rows, so their statement is prepared once and used again
        // until close. Each passage binds all eight values anew, in the order of the columns.
        if (!insertLap_) {
            insertLap_ = std::make_unique<QSqlQuery>(db_);
            insertLap_->prepare(QStringLiteral(
                "INSERT INTO laps(session, track, car, driver, lap_number, lap_ms, unit_ms, "
                "wall_clock) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        }
        QSqlQuery& lapQuery = *insertLap_;
        lapQuery.addBindValue(qint64(*session));
        lapQuery.addBindValue(qint64(track_));
        lapQuery.addBindValue(passage->car);
        lapQuery.addBindValue(qint64(*driver));
        lapQuery.addBindValue(passage->lapNumber);
        // A car's first passage has no lap and is stored with NULL. The row is still written, as
        // the import counts passages and not laps.
        lapQuery.addBindValue(nullable(passage->lap));
        lapQuery.addBindValue(passage->unitTime);
        lapQuery.addBindValue(text(passage->wallClock));
        if (!lapQuery.exec()) {
            problem = reasonOf(lapQuery.lastError());
            return false;
        }
        return true;
    }
    if (const auto* strike = std::get_if<Strike>(&change)) {
        const auto session = sessionRow(strike->session);
        // A strike for a session without a row here has nothing to change and counts as done, so
        // it does not make the rest of the batch fail.
        return !session || strikeWritten(db_, *session, *strike, problem);
    }
    const auto& end = std::get<SessionEnd>(change);
    const auto session = sessionRow(end.session);
    if (!session)
        return true;
    query.prepare(QStringLiteral("UPDATE sessions SET ended = ?, aborted = ? WHERE id = ?"));
    query.addBindValue(text(end.ended));
    query.addBindValue(end.aborted ? 1 : 0);
    query.addBindValue(qint64(*session));
    // The old rows go before the new ones are written. A second end for the same session therefore
    // replaces its classification instead of doubling it.
    QSqlQuery clear(db_);
    clear.prepare(QStringLiteral("DELETE FROM classification WHERE session = ?"));
    clear.addBindValue(qint64(*session));
    if (!query.exec() || !clear.exec()) {
        problem = reasonOf(query.lastError().isValid() ? query.lastError() : clear.lastError());
        return false;
    }
    for (const ClassifiedRow& row : end.rows) {
        const auto driver = driverId(row.driver, drivers, problem);
        if (!driver)
            return false;
        QSqlQuery insert(db_);
        insert.prepare(
            QStringLiteral("INSERT INTO classification(session, place, car, driver, laps, "
                           "total_ms, best_lap_ms, finished) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        insert.addBindValue(qint64(*session));
        insert.addBindValue(row.place);
        insert.addBindValue(row.car);
        insert.addBindValue(qint64(*driver));
        insert.addBindValue(row.laps);
        insert.addBindValue(nullable64(row.totalTime));
        insert.addBindValue(nullable(row.bestLap));
        insert.addBindValue(row.finished ? 1 : 0);
        if (!insert.exec()) {
            problem = reasonOf(insert.lastError());
            return false;
        }
    }
    return true;
}

// Writes all the changes in their given order or none of them. After a false the caller can hand
// over the same batch again, because neither the file nor the remembered ids have changed. An
// empty batch succeeds.
bool HistoryDatabase::write(const std::vector<Change>& changes, std::string& problem) {
    if (!open_) {
        problem = "nicht geöffnet";
        return false;
    }
    // Rows made in a transaction that is rolled back do not exist: the
    // numbers are kept only once it is committed.
    std::map<SessionNumber, std::int64_t> sessions;
    std::map<std::string, std::int64_t> drivers;
    if (!db_.transaction()) {
        problem = reasonOf(db_.lastError());
        return false;
    }
    for (const Change& change : changes) {
        if (!apply(change, sessions, drivers, problem)) {
            db_.rollback();
            return false;
        }
    }
    if (!db_.commit()) {
        problem = reasonOf(db_.lastError());
        db_.rollback();
        return false;
    }
    // From here on the rows exist for good, and later batches can refer to them.
    sessions_.merge(sessions);
    driverIds_.merge(drivers);
    return true;
}

// Brings in one finished session as a single transaction. The start, the laps and the end must
// carry the same session number, since apply passes over changes whose session it does not find.
// step tells the caller what was done; a skipped session also returns true, with nothing written.
bool HistoryDatabase::importSession(const SessionStart& start, const std::vector<Change>& laps,
                                    const SessionEnd& end, timing::ImportStep& step,
                                    std::string& problem) {
    if (!open_) {
        problem = "nicht geöffnet";
        return false;
    }
    if (!db_.transaction()) {
        problem = reasonOf(db_.lastError());
        return false;
    }
    const auto failed = [&](const QSqlError& error) {
        problem = reasonOf(error);
        db_.rollback();
        return false;
    };
    // Looks for a session with the same key on the same track. "ORDER BY 2" sorts by the passage
    // count, so of two held sessions with 12 and 30 passages the one with 30 is compared.
    QSqlQuery held(db_);
    held.prepare(QStringLiteral(
        "SELECT s.id, (SELECT count(*) FROM laps WHERE laps.session = s.id) FROM sessions s"
        " WHERE s.source_key = ? AND s.track = ? ORDER BY 2 DESC LIMIT 1"));
    held.addBindValue(text(start.key));
    held.addBindValue(qint64(track_));
    if (!held.exec())
        return failed(held.lastError());
    // Empty means that no such session is held, which is not the same as 0, a session held without
    // a passage.
    std::optional<std::int64_t> heldPassages;
    std::int64_t heldId = 0;
    if (held.next()) {
        heldId = held.value(0).toLongLong();
        heldPassages = held.value(1).toLongLong();
    }
    held.finish();
    // A lap taken back stays a row, struck: it counts as a passage here as
    // the live view's file holds it.
    const auto passages = std::count_if(laps.begin(), laps.end(), [](const Change& change) {
        return std::holds_alternative<Passage>(change);
    });
    // The choice between skipping, replacing and adding rests only on the two passage counts; the
    // laps themselves are not compared.
    step = timing::importStep(heldPassages, std::int64_t(passages));
    if (step == timing::ImportStep::Skip) {
        // Only reading has happened so far; the rollback just ends the transaction.
        db_.rollback();
        return true;
    }
    if (step == timing::ImportStep::Replace) {
        // The laps and the classification name the session by its id, so they are deleted before
        // the session row itself, an order that also holds with foreign keys on. If a later insert
        // fails, the rollback brings the old session back whole.
        QSqlQuery remove(db_);
        remove.prepare(QStringLiteral("DELETE FROM laps WHERE session = ?"));
        remove.addBindValue(qint64(heldId));
        QSqlQuery removeClassification(db_);
        removeClassification.prepare(
            QStringLiteral("DELETE FROM classification WHERE session = ?"));
        removeClassification.addBindValue(qint64(heldId));
        QSqlQuery removeSession(db_);
        removeSession.prepare(QStringLiteral("DELETE FROM sessions WHERE id = ?"));
        removeSession.addBindValue(qint64(heldId));
        if (!remove.exec())
            return failed(remove.lastError());
        if (!removeClassification.exec())
            return failed(removeClassification.lastError());
        if (!removeSession.exec())
            return failed(removeSession.lastError());
    }
    // This map ends with the call and is not merged into sessions_. The import's numbers are its
    // own, and a live passage with the same number must not end up in an imported session.
    std::map<SessionNumber, std::int64_t> sessions;
    std::map<std::string, std::int64_t> drivers;
    if (!apply(start, sessions, drivers, problem)) {
        db_.rollback();
        return false;
    }
    for (const Change& lap : laps)
        if (!apply(lap, sessions, drivers, problem)) {
            db_.rollback();
            return false;
        }
    if (!apply(end, sessions, drivers, problem)) {
        db_.rollback();
        return false;
    }
    if (!db_.commit()) {
        problem = reasonOf(db_.lastError());
        db_.rollback();
        return false;
    }
    // Driver ids are the same for live and imported sessions, so these are kept once the commit
    // has made them last.
    driverIds_.merge(drivers);
    return true;
}

// Without an open database the list is empty, which the caller cannot tell from a track without
// laps.
std::vector<timing::LapMark> HistoryDatabase::bests() {
    if (!open_)
        return {};
    return bestsOf(db_, track_);
}

} // namespace history
