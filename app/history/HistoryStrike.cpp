/*
 * Takes one lap out of a car's count with up to four statements on the laps table: find the ghost,
 * mark it, retime the next lap, lower the later lap numbers. The ghost's id, read first, ties the
 * later steps together, since a row counts as later when its id is higher. A failure part way
 * returns false with the earlier updates still in the open transaction.
 */
#include "history/HistoryStrike.h"

#include "timing/records.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <optional>

namespace history {

namespace {

// Prefers the database's own text and falls back to Qt's when that is empty.
std::string reasonOf(const QSqlQuery& query) {
    const QSqlError error = query.lastError();
    return (error.databaseText().isEmpty() ? error.text() : error.databaseText()).toStdString();
}

} // namespace

bool strikeWritten(QSqlDatabase& db, std::int64_t session, const Strike& strike,
                   std::string& problem) {
    const auto failed = [&](const QSqlQuery& query) {
        problem = reasonOf(query);
        return false;
    };
    QSqlQuery find(db);
    find.prepare(
        QStringLiteral("SELECT id, lap_ms FROM laps WHERE session = ? AND car = ? AND unit_ms = ?"
                       " AND lap_ms IS NOT NULL AND struck = 0 ORDER BY id DESC LIMIT 1"));
    find.addBindValue(qint64(session));
    find.addBindValue(strike.car);
    find.addBindValue(strike.unitTime);
    if (!find.exec())
        return failed(find);
    // A strike handed in again for the same passage also ends here, as its row is already struck,
    // so the numbers are not lowered twice.
    if (!find.next())
        return true;
    const qint64 ghost = find.value(0).toLongLong();
    const auto ghostLap = std::int32_t(find.value(1).toLongLong());
    // The id and lap time are copied out before this, because finish() gives up the result row.
    find.finish();
    QSqlQuery mark(db);
    mark.prepare(QStringLiteral("UPDATE laps SET struck = 1 WHERE id = ?"));
    mark.addBindValue(ghost);
    if (!mark.exec())
        return failed(mark);
    QSqlQuery following(db);
    following.prepare(QStringLiteral(
        "SELECT id, unit_ms, lap_ms FROM laps WHERE session = ? AND car = ? AND id > ?"
        " AND struck = 0 AND lap_ms IS NOT NULL ORDER BY id LIMIT 1"));
    following.addBindValue(qint64(session));
    following.addBindValue(strike.car);
    following.addBindValue(ghost);
    if (!following.exec())
        return failed(following);
    if (following.next()) {
        const qint64 id = following.value(0).toLongLong();
        const std::optional<std::int32_t> lap = timing::lapAfterStrike(
            std::int32_t(following.value(1).toLongLong()),
            std::int32_t(following.value(2).toLongLong()), strike.unitTime, ghostLap);
        following.finish();
        // Without a new time the following lap keeps the one it has.
        if (lap) {
            QSqlQuery retime(db);
            retime.prepare(QStringLiteral("UPDATE laps SET lap_ms = ? WHERE id = ?"));
            retime.addBindValue(*lap);
            retime.addBindValue(id);
            if (!retime.exec())
                return failed(retime);
        }
    }
    // With the ghost as lap 5, the car's laps 6 and 7 become 5 and 6; the ghost keeps its 5.
    QSqlQuery count(db);
    count.prepare(QStringLiteral("UPDATE laps SET lap_number = lap_number - 1"
                                 " WHERE session = ? AND car = ? AND id > ? AND struck = 0"));
    count.addBindValue(qint64(session));
    count.addBindValue(strike.car);
    count.addBindValue(ghost);
    if (!count.exec())
        return failed(count);
    return true;
}

} // namespace history
