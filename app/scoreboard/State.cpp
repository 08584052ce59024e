#include "State.h"

#include "board_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace scoreboard {

QByteArray stateJson(const Snapshot& snapshot) {
    const auto seconds = [&](std::int32_t milliseconds) {
        return QString::fromStdString(
            timing::fixedSecondsText(milliseconds, snapshot.decimalSeparator));
    };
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
    QJsonObject state{
        {QStringLiteral("version"), static_cast<qint64>(snapshot.version)},
        {QStringLiteral("link"), snapshot.link},
        {QStringLiteral("linkLost"), snapshot.linkLost},
        {QStringLiteral("banner"), snapshot.banner},
        // For the numbers the page writes itself: the chart's axis.
        {QStringLiteral("separator"), QString::fromStdString(snapshot.decimalSeparator)},
        {QStringLiteral("rows"), rows},
    };
    if (snapshot.race || snapshot.lastRace)
        state.insert(QStringLiteral("race"),
                     raceJson(snapshot.race.value_or(RaceView{}), snapshot.lastRace));
    if (fastest)
        state.insert(QStringLiteral("fastest"),
                     QJsonObject{{QStringLiteral("car"), fastest->car},
                                 {QStringLiteral("driver"), driver(fastest->car)},
                                 {QStringLiteral("time"), seconds(fastest->milliseconds)}});
    // The laps by car number, "1": [4123, 4098], for the cars that have any.
    QJsonObject lapTimes;
    for (int car = timing::FirstCar; car <= timing::LastCar; ++car) {
        const std::vector<std::int32_t>& times = snapshot.lapTimes[static_cast<std::size_t>(car)];
        if (times.empty())
            continue;
        QJsonArray laps;
        for (const std::int32_t lap : times)
            laps.append(static_cast<qint64>(lap));
        lapTimes.insert(QString::number(car), laps);
    }
    state.insert(QStringLiteral("lapTimes"), lapTimes);
    return QJsonDocument(state).toJson(QJsonDocument::Compact);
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
    if (race.remainingMs)
        json.insert(QStringLiteral("remainingMs"), static_cast<qint64>(*race.remainingMs));
    if (lastRace)
        json.insert(QStringLiteral("last"),
                    QJsonObject{{QStringLiteral("winner"), lastRace->winner},
                                {QStringLiteral("places"), placesJson(lastRace->places)}});
    return json;
}

} // namespace scoreboard
