/*
 * Reads the page's requests and writes its answers as JSON. A request body first goes through
 * objectOf(); the field readers then take single values from that object and return nothing, with
 * the reason in `why`, when a value does not fit. In the other direction resultJson() wraps a
 * result and, if given, the evening, which eveningJson() builds from the sessions, penalties and
 * names. The words for kinds and penalties are shared by both directions, so the page can send
 * back what it was sent.
 */
#include "racecontrol/Wire.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace racecontrol::wire {

namespace {

// A whole number of the JSON, exactly (3.5 and "3" are not).
std::optional<int> wholeNumber(const QJsonValue& value, int low, int high) {
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The range is tested before the cast, since casting a double too large for an int is
    // undefined: 1e12 stops at `high`. Then 3.5 fails because int(3.5) is 3, while 3.0 passes as
    // 3.
    if (number < low || number > high || number != double(int(number)))
        return std::nullopt;
    return int(number);
}

// sessionOf() compares with the same words written out, so a change here needs the same change
// there.
const char* kindName(SessionKind kind) {
    switch (kind) {
    case SessionKind::Training:
        return "training";
    case SessionKind::Qualifying:
        return "qualifying";
    case SessionKind::Race:
        return "race";
    }
    return "";
}

const char* phaseName(Evening::Phase phase) {
    switch (phase) {
    case Evening::Phase::Waiting:
        return "waiting";
    case Evening::Phase::Countdown:
        return "countdown";
    case Evening::Phase::Running:
        return "running";
    case Evening::Phase::Over:
        return "over";
    case Evening::Phase::Aborted:
        return "aborted";
    }
    return "";
}

// Used for writing and, through penaltyKind(), for reading, so a changed word changes both at
// once.
const char* penaltyName(PenaltyKind kind) {
    switch (kind) {
    case PenaltyKind::PlusFiveSeconds:
        return "plus5";
    case PenaltyKind::PlusTenSeconds:
        return "plus10";
    case PenaltyKind::LapOff:
        return "lap";
    }
    return "";
}

std::optional<Session> sessionOf(const QJsonValue& value, QString& why) {
    // Anything but an object becomes an empty one here, so the reads below find nothing;
    // isObject() refuses it afterwards.
    const QJsonObject object = value.toObject();
    const QString kind = object.value(QLatin1String("kind")).toString();
    const QJsonValue minutes = object.value(QLatin1String("minutes"));
    const QJsonValue laps = object.value(QLatin1String("laps"));
    const auto inRange = [](const QJsonValue& v, int high) {
        // A missing field counts as 0, so a race by laps may leave out its minutes. A null is not
        // missing and is refused like any other wrong type.
        return v.isUndefined() ? std::optional<int>(0) : wholeNumber(v, 0, high);
    };
    const std::optional<int> m = inRange(minutes, Minutes);
    const std::optional<int> l = inRange(laps, Laps);
    if (!value.isObject() || !m || !l) {
        why = QStringLiteral("ungültiger Lauf im Programm");
        return std::nullopt;
    }
    // Minutes may be 0 here, for a training without a set length; laps are refused.
    if (kind == QLatin1String("training") && *l == 0)
        return Session{SessionKind::Training, *m, 0};
    if (kind == QLatin1String("qualifying") && *m > 0 && *l == 0)
        return Session{SessionKind::Qualifying, *m, 0};
    // True when exactly one of the two is set: 10 laps and 0 minutes pass, while both zero or both
    // positive are refused.
    if (kind == QLatin1String("race") && (*m > 0) != (*l > 0))
        return Session{SessionKind::Race, *m, *l};
    // An unknown or missing kind ends here too, as does a known kind with lengths that do not suit
    // it.
    why = QStringLiteral("ungültiger Lauf im Programm");
    return std::nullopt;
}

} // namespace

std::optional<QJsonObject> objectOf(const QByteArray& body) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // Valid JSON that is an array is refused as well, so the readers can rely on having an object.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<int> car(const QJsonObject& body, QString& why) {
    const std::optional<int> number =
        wholeNumber(body.value(QLatin1String("car")), FirstCar, LastCar);
    if (!number)
        why = QStringLiteral("Auto 1 bis 8");
    return number;
}

// An optional field that is absent gives an empty text, which is a success and differs from the
// empty optional of a refusal. `required` asks for the field, not for content: a text of blanks is
// trimmed to an empty one and passes.
std::optional<QString> text(const QJsonObject& body, const char* key, bool required, QString& why) {
    const QJsonValue value = body.value(QLatin1String(key));
    if (value.isUndefined() && !required)
        return QString();
    // Also refuses a field that is present with another type, even if it is not required.
    if (!value.isString()) {
        why = QStringLiteral("Text fehlt");
        return std::nullopt;
    }
    // Trimmed before the checks, so blanks or a line break at the ends neither count towards the
    // length nor lead to a refusal. The size counts UTF-16 units, so a character outside the basic
    // plane, as most emoji are, counts as two.
    const QString text = value.toString().trimmed();
    if (text.size() > TextLength) {
        why = QStringLiteral("höchstens %1 Zeichen").arg(TextLength);
        return std::nullopt;
    }
    // A line break or another control character would start a line of its
    // own in the status log and in the race file.
    for (const QChar c : text) {
        // The two separators are named one by one because Unicode puts them in categories of their
        // own, not among the control characters. The format category covers invisible marks such
        // as those that turn the writing direction.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            why = QStringLiteral("Steuerzeichen im Text");
            return std::nullopt;
        }
    }
    return text;
}

std::optional<std::vector<Session>> programme(const QJsonObject& body, QString& why) {
    const QJsonValue value = body.value(QLatin1String("sessions"));
    const QJsonArray array = value.toArray();
    // toArray() gives an empty array for any other type; isArray() is asked as well, so both cases
    // get the same reason.
    if (!value.isArray() || array.isEmpty() || array.size() > Sessions) {
        why = QStringLiteral("ein Programm hat 1 bis %1 Läufe").arg(Sessions);
        return std::nullopt;
    }
    std::vector<Session> sessions;
    for (const QJsonValue& entry : array) {
        const std::optional<Session> session = sessionOf(entry, why);
        // One bad entry refuses the whole programme; sessionOf() has already set the reason.
        if (!session)
            return std::nullopt;
        sessions.push_back(*session);
    }
    return sessions;
}

std::optional<PenaltyKind> penaltyKind(const QJsonObject& body, QString& why) {
    const QString kind = body.value(QLatin1String("kind")).toString();
    // Compares with the words that eveningJson() writes. A new kind must be added to this list, or
    // its word is refused as unknown.
    for (const PenaltyKind k :
         {PenaltyKind::PlusFiveSeconds, PenaltyKind::PlusTenSeconds, PenaltyKind::LapOff})
        if (kind == QLatin1String(penaltyName(k)))
            return k;
    why = QStringLiteral("unbekannte Strafe");
    return std::nullopt;
}

std::optional<bool> flag(const QJsonObject& body, const char* key, QString& why) {
    const QJsonValue value = body.value(QLatin1String(key));
    // Only true and false are taken; 0, 1 and "true" are refused.
    if (!value.isBool()) {
        why = QStringLiteral("an oder aus?");
        return std::nullopt;
    }
    return value.toBool();
}

// Both lengths are written every time, with 0 for the one that does not apply.
QJsonObject sessionJson(const Session& session) {
    return {{QStringLiteral("kind"), QLatin1String(kindName(session.kind))},
            {QStringLiteral("minutes"), session.minutes},
            {QStringLiteral("laps"), session.laps}};
}

QJsonObject eveningJson(const Evening& evening) {
    QJsonArray names;
    // The JSON array begins with FirstCar, so its entry 0 is that car's name, whereas
    // evening.names is indexed by the car number itself.
    for (int car = FirstCar; car <= LastCar; ++car)
        names.append(evening.names[std::size_t(car)]);
    QJsonArray programme;
    for (const Session& session : evening.programme)
        programme.append(sessionJson(session));
    QJsonArray penalties;
    for (const Penalty& penalty : evening.penalties)
        penalties.append(
            QJsonObject{{QStringLiteral("car"), penalty.car},
                        {QStringLiteral("kind"), QLatin1String(penaltyName(penalty.kind))},
                        {QStringLiteral("reason"), penalty.reason}});
    return {{QStringLiteral("names"), names},
            {QStringLiteral("programme"), programme},
            {QStringLiteral("current"), evening.current},
            {QStringLiteral("phase"), QLatin1String(phaseName(evening.phase))},
            {QStringLiteral("yellow"), evening.yellow},
            {QStringLiteral("penalties"), penalties},
            {QStringLiteral("line"), evening.line}};
}

// The reason is present only on a refusal, and the evening only if the caller gave one; a refusal
// can carry it too. A plain success without an evening is just {"ok":true}.
QByteArray resultJson(const Result& result, const std::optional<Evening>& evening) {
    QJsonObject object{{QStringLiteral("ok"), result.ok}};
    if (!result.ok)
        object.insert(QStringLiteral("reason"), result.reason);
    if (evening)
        object.insert(QStringLiteral("evening"), eveningJson(*evening));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace racecontrol::wire
