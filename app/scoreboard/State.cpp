/*
 * Turns a Snapshot into the single JSON object the page reads. The table rows and the race,
 * records, fastest and evening blocks are built as Qt JSON values and compacted one by one, while
 * the short texts and the lap lists are written straight as bytes; stateJson joins both kinds into
 * one object. Blocks whose part of the snapshot is absent are left out rather than sent as null,
 * so a reader must test for them. Nothing is kept between calls: the output depends on the
 * arguments alone.
 */
#include "scoreboard/State.h"

#include "scoreboard/EveningJson.h"
#include "timing/board_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <charconv>

namespace scoreboard {

// Works on UTF-8 bytes, not characters: the bytes of a multi-byte character are all 0x80 or above,
// so they match neither escape and pass through whole.
QByteArray stringJson(const QString& text) {
    QByteArray json = "\"";
    for (const char c : text.toUtf8()) {
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            // No control character stands raw in a JSON string.
            json += "\\u00";
            json += QByteArray::number(static_cast<unsigned char>(c) >> 4, 16);
            json += QByteArray::number(c & 0xf, 16);
        } else {
            json += c;
        }
    }
    return json + '"';
}

QByteArray stateJson(const Snapshot& snapshot) {
    const auto seconds = [&](std::int32_t milliseconds) {
        return QString::fromStdString(
            timing::fixedSecondsText(milliseconds, snapshot.decimalSeparator));
    };
    // The range check comes before the index, so a car number outside the table yields an empty
    // name instead of a read past the array.
    const auto driver = [&](int car) {
        return timing::isTableCar(car) ? snapshot.drivers[static_cast<std::size_t>(car)]
                                       : QString();
    };
    const auto& fastest = snapshot.standings.fastest;
    QJsonArray rows;
    for (const timing::StandingsRow& row : snapshot.standings.rows) {
        const timing::CarResult& r = row.result;
        rows.append(QJsonObject{
            {QStringLiteral("place"), row.place},
            {QStringLiteral("car"), r.car},
            {QStringLiteral("driver"), driver(r.car)},
            {QStringLiteral("laps"), static_cast<int>(r.laps)},
            {QStringLiteral("last"), seconds(r.lastLap)},
            {QStringLiteral("best"), r.hasBestLap ? seconds(r.bestLap) : QString()},
            {QStringLiteral("gap"),
             QString::fromStdString(timing::fixedGapText(row.gap, snapshot.decimalSeparator))},
            {QStringLiteral("fastest"), fastest && fastest->car == r.car},
        });
    }
    QByteArray json = "{";
    // Appends one member. The value must already be valid JSON, since it is copied unescaped; a
    // size above 1 means something follows the opening brace, so a comma is due.
    const auto member = [&json](const char* name, const QByteArray& value) {
        if (json.size() > 1)
            json += ',';
        json += '"';
        json += name;
        json += "\":";
        json += value;
    };
    const auto compact = [](const auto& value) {
        return QJsonDocument(value).toJson(QJsonDocument::Compact);
    };
    member("version", QByteArray::number(snapshot.version));
    member("link", stringJson(snapshot.link));
    member("linkLost", snapshot.linkLost ? "true" : "false");
    member("banner", stringJson(snapshot.banner));
    // For the numbers the page writes itself: the chart's axis.
    member("separator", stringJson(QString::fromStdString(snapshot.decimalSeparator)));
    member("rows", compact(rows));
    // After a reset to open practice only lastRace may be set; the block is then written with an
    // empty line, no winner and no places, plus "last".
    if (snapshot.race || snapshot.lastRace)
        member("race", compact(raceJson(snapshot.race.value_or(RaceView{}), snapshot.lastRace)));
    if (snapshot.records)
        member("records", compact(recordsJson(*snapshot.records, snapshot.decimalSeparator)));
    if (fastest)
        member("fastest",
               compact(QJsonObject{{QStringLiteral("car"), fastest->car},
                                   {QStringLiteral("driver"), driver(fastest->car)},
                                   {QStringLiteral("time"), seconds(fastest->milliseconds)}}));
    if (snapshot.evening)
        member("evening", compact(eveningJson(*snapshot.evening)));
    // The laps by car number, "1":[4123,4098], for the cars that have any.
    // Written here as integers: QJsonDocument writes every number as a
    // double, and 8 cars of 50 laps took 38 us a state that way.
    QByteArray laps = "{";
    laps.reserve(1024);
    // The longest 32-bit value, -2147483648, takes 11 characters, so to_chars cannot run out of
    // room here.
    char digits[16];
    for (int car = timing::FirstCar; car <= timing::LastCar; ++car) {
        const std::vector<std::int32_t>& times = snapshot.lapTimes[static_cast<std::size_t>(car)];
        if (times.empty())
            continue;
        // Tests what has been written, not the car number: if car 1 has no laps, car 2 comes first
        // and must get no comma.
        if (laps.size() > 1)
            laps += ',';
        laps += '"' + QByteArray::number(car) + "\":[";
        for (std::size_t i = 0; i < times.size(); ++i) {
            if (i > 0)
                laps += ',';
            const auto written = std::to_chars(digits, digits + sizeof digits, times[i]);
            // to_chars writes no terminating zero, so the length comes from the end pointer it
            // returns.
            laps.append(digits, written.ptr - digits);
        }
        laps += ']';
    }
    member("lapTimes", laps + '}');
    return json + '}';
}

namespace {

QJsonArray placesJson(const std::vector<RacePlace>& places) {
    QJsonArray array;
    for (const RacePlace& p : places)
        array.append(QJsonObject{{QStringLiteral("place"), p.place},
                                 {QStringLiteral("car"), p.car},
                                 {QStringLiteral("driver"), p.driver},
                                 {QStringLiteral("finished"), p.finished}});
    return array;
}

} // namespace

QJsonObject raceJson(const RaceView& race, const std::optional<LastRace>& lastRace) {
    QJsonObject json{
        {QStringLiteral("line"), race.line},
        {QStringLiteral("winner"), race.winner},
        {QStringLiteral("over"), race.over},
        {QStringLiteral("places"), placesJson(race.places)},
    };
    // Left out when there is no countdown, which keeps that apart from 0, a time that has run out.
    if (race.remainingMs)
        json.insert(QStringLiteral("remainingMs"), static_cast<qint64>(*race.remainingMs));
    if (lastRace)
        json.insert(QStringLiteral("last"),
                    QJsonObject{{QStringLiteral("winner"), lastRace->winner},
                                {QStringLiteral("places"), placesJson(lastRace->places)}});
    return json;
}

} // namespace scoreboard
