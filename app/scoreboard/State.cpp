#include "State.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace scoreboard {

QString driverName(int car, const QString& name) {
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("Auto %1").arg(car) : trimmed;
}

QByteArray stateJson(const Snapshot& snapshot) {
    const auto seconds = [&](std::int32_t milliseconds) {
        return QString::fromStdString(timing::secondsText(milliseconds, snapshot.decimalSeparator));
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
             QString::fromStdString(timing::gapText(row.gap, snapshot.decimalSeparator))},
            {QStringLiteral("fastest"), fastest && fastest->car == r.car},
        });
    }
    QJsonObject state{
        {QStringLiteral("version"), static_cast<qint64>(snapshot.version)},
        {QStringLiteral("link"), snapshot.link},
        {QStringLiteral("linkLost"), snapshot.linkLost},
        {QStringLiteral("rows"), rows},
    };
    if (fastest)
        state.insert(QStringLiteral("fastest"),
                     QJsonObject{{QStringLiteral("car"), fastest->car},
                                 {QStringLiteral("driver"), driver(fastest->car)},
                                 {QStringLiteral("time"), seconds(fastest->milliseconds)}});
    return QJsonDocument(state).toJson(QJsonDocument::Compact);
}

} // namespace scoreboard
