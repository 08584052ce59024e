/*
 * Reads the records back out of the SQLite tables into plain structs; nothing here writes. Each
 * function runs its own query on the connection it is given and keeps nothing between calls, so it
 * must be called on that connection's thread. A statement that fails gives the same empty result
 * as one that finds no rows. The id from trackIdOf is what bestsOf and historyOf filter by, while
 * the sessions from sessionsOf can be passed on to resultsOf, which reduces them to kind, aborted
 * flag and entries.
 */
#include "history/HistoryQueries.h"

#include <QSqlQuery>
#include <QVariant>

namespace history {

namespace {

QString text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

std::string utf8(const QVariant& value) {
    return value.toString().toStdString();
}

// Keeps SQL NULL apart from a stored 0, since toLongLong() gives 0 for both. The value is narrowed
// to T, so it has to fit.
template <typename T> std::optional<T> optionalOf(const QVariant& value) {
    if (value.isNull())
        return std::nullopt;
    return T(value.toLongLong());
}

} // namespace

std::optional<std::int64_t> trackIdOf(QSqlDatabase& db, const std::string& track) {
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT id FROM tracks WHERE name = ?"));
    query.addBindValue(text(track));
    if (!query.exec() || !query.next())
        return std::nullopt;
    return query.value(0).toLongLong();
}

// A driver without a valid lap drops out: the inner SELECT then gives NULL, which equals no lap
// id. With laps 4 (12100, struck), 7 (12300) and 9 (12300), lap 7 is chosen.
std::vector<timing::LapMark> bestsOf(QSqlDatabase& db, std::int64_t track) {
    // Per driver the first row of laps_best from (track, driver): the
    // fastest lap, the earliest written on a tie. The drivers are few; the
    // laps may be millions. A struck lap is passed over where it stands
    // (ghosts are few).
    QSqlQuery query(db);
    // Has to be set before the query runs; it spares Qt from caching rows already passed.
    query.setForwardOnly(true);
    query.prepare(QStringLiteral(
        "SELECT d.name, l.lap_ms, s.evening FROM drivers d"
        " JOIN laps l ON l.id = (SELECT id FROM laps WHERE track = :track AND driver = d.id"
        "   AND lap_ms > 0 AND struck = 0 ORDER BY lap_ms, id LIMIT 1)"
        " JOIN sessions s ON s.id = l.session"));
    // The cast matters where std::int64_t is long, a type QVariant has no constructor for.
    query.bindValue(QStringLiteral(":track"), qint64(track));
    std::vector<timing::LapMark> bests;
    if (!query.exec())
        return bests;
    while (query.next()) {
        timing::LapMark mark;
        mark.driver = utf8(query.value(0));
        mark.lap = std::int32_t(query.value(1).toLongLong());
        // An evening that does not parse still yields the best lap, with a default date; historyOf
        // leaves such an evening out instead.
        mark.date = timing::dateOfIso(utf8(query.value(2))).value_or(timing::Date{});
        bests.push_back(std::move(mark));
    }
    return bests;
}

std::vector<HeldSession> sessionsOf(QSqlDatabase& db, const std::string& evening) {
    std::vector<HeldSession> sessions;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // The count takes in every lap row of the session, struck ones and those without a lap time
    // too, so it can exceed the number of valid laps.
    query.prepare(
        QStringLiteral("SELECT s.id, t.name, s.kind, s.rule, s.started, s.ended, s.aborted,"
                       " (SELECT count(*) FROM laps WHERE laps.session = s.id)"
                       " FROM sessions s JOIN tracks t ON t.id = s.track WHERE s.evening = ?"
                       " ORDER BY s.started, s.id"));
    query.addBindValue(text(evening));
    if (!query.exec())
        return sessions;
    while (query.next()) {
        HeldSession session;
        session.id = query.value(0).toLongLong();
        session.track = utf8(query.value(1));
        session.kind = utf8(query.value(2));
        session.rule = utf8(query.value(3));
        session.started = utf8(query.value(4));
        // NULL becomes an empty string here.
        session.ended = utf8(query.value(5));
        session.aborted = query.value(6).toInt() != 0;
        session.passages = query.value(7).toLongLong();
        sessions.push_back(std::move(session));
    }
    // The classification is read in a second pass, one query per session. If that query fails, the
    // session stays in the result with no rows.
    for (HeldSession& session : sessions) {
        QSqlQuery rows(db);
        rows.setForwardOnly(true);
        rows.prepare(QStringLiteral(
            "SELECT c.place, c.car, d.name, c.laps, c.total_ms, c.best_lap_ms, c.finished"
            " FROM classification c JOIN drivers d ON d.id = c.driver WHERE c.session = ?"
            " ORDER BY c.place"));
        rows.addBindValue(qint64(session.id));
        if (!rows.exec())
            continue;
        while (rows.next()) {
            ClassifiedRow row;
            row.place = rows.value(0).toInt();
            row.car = rows.value(1).toInt();
            row.driver = utf8(rows.value(2));
            row.laps = std::int32_t(rows.value(3).toLongLong());
            row.totalTime = optionalOf<std::int64_t>(rows.value(4));
            row.bestLap = optionalOf<std::int32_t>(rows.value(5));
            row.finished = rows.value(6).toInt() != 0;
            session.rows.push_back(std::move(row));
        }
    }
    return sessions;
}

// Text that matches neither name counts as a race. The strings must stay in step with kindName, or
// a kind would not survive being stored and read back.
timing::SessionKind kindOf(const std::string& kind) {
    if (kind == "training")
        return timing::SessionKind::Training;
    if (kind == "qualifying")
        return timing::SessionKind::Qualifying;
    return timing::SessionKind::Race;
}

std::string kindName(timing::SessionKind kind) {
    switch (kind) {
    case timing::SessionKind::Training:
        return "training";
    case timing::SessionKind::Qualifying:
        return "qualifying";
    case timing::SessionKind::Race:
        break;
    }
    return "race";
}

// Keeps the order, so result i belongs to session i.
std::vector<timing::SessionResult> resultsOf(const std::vector<HeldSession>& sessions) {
    std::vector<timing::SessionResult> results;
    for (const HeldSession& session : sessions) {
        timing::SessionResult result;
        result.kind = kindOf(session.kind);
        result.aborted = session.aborted;
        for (const ClassifiedRow& row : session.rows)
            result.entries.push_back({row.driver, row.place, row.finished, row.bestLap});
        results.push_back(std::move(result));
    }
    return results;
}

std::vector<std::string> eveningsHeld(QSqlDatabase& db) {
    std::vector<std::string> evenings;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT DISTINCT evening FROM sessions ORDER BY evening")))
        return evenings;
    while (query.next())
        evenings.push_back(utf8(query.value(0)));
    return evenings;
}

// One entry per evening, oldest first as long as evenings are ISO dates, which sort as text. Laps
// of 12400, 12150 and 0 on one evening give 12150. An unknown driver makes the inner SELECT NULL,
// which matches no lap, so the history is empty.
std::vector<EveningBest> historyOf(QSqlDatabase& db, std::int64_t track,
                                   const std::string& driver) {
    std::vector<EveningBest> history;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral(
        "SELECT s.evening, min(l.lap_ms) FROM laps l JOIN sessions s ON s.id = l.session"
        " WHERE l.track = ? AND l.driver = (SELECT id FROM drivers WHERE name = ?)"
        " AND l.lap_ms > 0 AND l.struck = 0 GROUP BY s.evening ORDER BY s.evening"));
    query.addBindValue(qint64(track));
    query.addBindValue(text(driver));
    if (!query.exec())
        return history;
    while (query.next()) {
        const auto date = timing::dateOfIso(utf8(query.value(0)));
        if (date)
            history.push_back({*date, std::int32_t(query.value(1).toLongLong())});
    }
    return history;
}

} // namespace history
