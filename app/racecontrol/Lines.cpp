/*
 * Builds the German status-log lines from plain values and keeps no state beyond one constant
 * prefix. The lines for the director's actions end in outcome(), which adds the reason when the
 * result is a refusal; the pairing lines put the prefix on themselves. sessionText() and
 * penaltyText() give bare fragments without the prefix, which the action lines set into their own
 * text.
 */
#include "racecontrol/Lines.h"

namespace racecontrol::lines {

namespace {

const QString Prefix = QStringLiteral("Rennleitung: ");

// One is the singular and everything else the plural, zero included: 1 gives "1 Minute", 0 gives
// "0 Minuten".
QString counted(int n, const char* one, const char* many) {
    return QString::number(n) + QLatin1Char(' ') + QString::fromUtf8(n == 1 ? one : many);
}

// What was asked, and if it was refused, why: "Start abgelehnt: keine
// Verbindung zur Bahn".
QString outcome(const QString& what, const Result& result) {
    if (result.ok)
        return Prefix + what;
    return Prefix + what + QStringLiteral(" abgelehnt: ") + result.reason;
}

// The session the evening points at, or null if the index is negative or past the end, as with an
// empty programme. The pointer goes into the evening's own vector, so it holds only while that
// evening lives and its programme is unchanged.
const Session* currentOf(const Evening& evening) {
    if (evening.current < 0 || std::size_t(evening.current) >= evening.programme.size())
        return nullptr;
    return &evening.programme[std::size_t(evening.current)];
}

} // namespace

QString sessionText(const Session& session) {
    switch (session.kind) {
    case SessionKind::Training:
        // Zero minutes means a training without a set length, so no number is named.
        return session.minutes > 0
                   ? QStringLiteral("Training ") + counted(session.minutes, "Minute", "Minuten")
                   : QStringLiteral("Training");
    case SessionKind::Qualifying:
        return QStringLiteral("Qualifying ") + counted(session.minutes, "Minute", "Minuten");
    case SessionKind::Race:
        // Laps win over minutes: with laps above zero the minutes are not looked at.
        return QStringLiteral("Rennen ") + (session.laps > 0
                                                ? counted(session.laps, "Runde", "Runden")
                                                : counted(session.minutes, "Minute", "Minuten"));
    }
    // Reached only by a value outside the enumerators. With no default label, a compiler that
    // warns about switches can point out a new kind that is not handled here.
    return {};
}

QString penaltyText(PenaltyKind kind) {
    switch (kind) {
    case PenaltyKind::PlusFiveSeconds:
        return QStringLiteral("+5 s");
    case PenaltyKind::PlusTenSeconds:
        return QStringLiteral("+10 s");
    case PenaltyKind::LapOff:
        return QStringLiteral("eine Runde Abzug");
    }
    return {};
}

// The parameter is not called code as in the header, because that name would hide the function
// code() called at the end.
QStringList opening(const QStringList& boardPages, const QString& pairingCode) {
    QStringList all;
    // Each page is a copy, so the added slash leaves the caller's list alone. Addresses with and
    // without a final slash come out the same.
    for (QString page : boardPages) {
        if (!page.endsWith(QLatin1Char('/')))
            page += QLatin1Char('/');
        all.append(Prefix + page + QStringLiteral("rennleitung"));
    }
    all.append(code(pairingCode));
    return all;
}

QString code(const QString& pairingCode) {
    return Prefix + QStringLiteral("Code ") + pairingCode;
}

QString codeReplaced(int wrongCodes, const QString& pairingCode) {
    return Prefix + QStringLiteral("%1 falsche Codes, neuer Code ").arg(wrongCodes) + pairingCode;
}

QString paired(const QString& device) {
    return Prefix + QStringLiteral("Gerät gekoppelt (") + device + QLatin1Char(')');
}

QString pairingRefused(const QString& device, const QString& why) {
    return Prefix + QStringLiteral("Kopplung abgelehnt (") + device + QStringLiteral("): ") + why;
}

QString loggedOut() {
    return Prefix + QStringLiteral("Gerät abgemeldet");
}

QString driverName(int car, const QString& name, const Result& result) {
    // The number is filled in before the name is appended, so a "%1" typed into a name stays plain
    // text.
    return outcome(QStringLiteral("Name Auto %1: ").arg(car) + name, result);
}

QString programme(const std::vector<Session>& sessions, const Result& result) {
    QStringList texts;
    for (const Session& session : sessions)
        texts.append(sessionText(session));
    // The sessions asked for are listed even when refused; the reason then follows the last of
    // them.
    return outcome(QStringLiteral("Programm: ") + texts.join(QStringLiteral(", ")), result);
}

QString start(const Evening& evening, const Result& result) {
    const Session* session = currentOf(evening);
    // The session is named only if the start was done and the evening has a current one. Otherwise
    // the line is the bare "Start", with the reason if refused.
    if (!result.ok || !session)
        return outcome(QStringLiteral("Start"), result);
    return outcome(QStringLiteral("Start ") + sessionText(*session), result);
}

QString abort(const Result& result) {
    return outcome(QStringLiteral("Abbruch"), result);
}

QString next(const Evening& evening, const Result& result) {
    const Session* session = currentOf(evening);
    if (!result.ok || !session)
        return outcome(QStringLiteral("Nächster Lauf"), result);
    return outcome(QStringLiteral("Nächster Lauf: ") + sessionText(*session), result);
}

QString yellow(bool on, const Result& result) {
    // Both directions are actions of their own, so a refused lifting reads "Strecke frei
    // abgelehnt: " and the reason.
    return outcome(on ? QStringLiteral("Gelbe Flagge") : QStringLiteral("Strecke frei"), result);
}

QString penalty(int car, PenaltyKind kind, const QString& reason, const Result& result) {
    QString what = QStringLiteral("Strafe Auto %1: ").arg(car) + penaltyText(kind);
    // Without a reason the brackets are left out: "Strafe Auto 3: +5 s" rather than an empty pair
    // at the end.
    if (!reason.isEmpty())
        what += QStringLiteral(" (") + reason + QLatin1Char(')');
    return outcome(what, result);
}

QString strikeLap(int car, const Result& result) {
    return outcome(QStringLiteral("Runde gestrichen Auto %1").arg(car), result);
}

} // namespace racecontrol::lines
