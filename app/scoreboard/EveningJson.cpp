/*
 * Turns one board snapshot into the JSON object that the page receives, doing no calculation or
 * sorting of its own. The snapshot's strings become QStrings and its lists become arrays in the
 * order they arrive. Head and state are written every time, while the other top-level members
 * appear only when the snapshot has something for them, so a reader must test for a member before
 * using it. Running rows and the last result share one row builder and therefore one row layout.
 */
#include "scoreboard/EveningJson.h"

#include "timing/programme_text.h"

#include <QJsonArray>

namespace scoreboard {

namespace {

QString text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

QJsonArray texts(const std::vector<std::string>& lines) {
    QJsonArray array;
    for (const std::string& line : lines)
        array.append(text(line));
    return array;
}

// Every row carries all its members, even when a text is empty or there are no penalties (an empty
// array then). The conditional members exist only at the top level.
QJsonArray carsJson(const std::vector<timing::BoardCar>& cars) {
    QJsonArray array;
    for (const timing::BoardCar& c : cars)
        array.append(QJsonObject{
            {QStringLiteral("place"), c.place},
            {QStringLiteral("car"), c.car},
            {QStringLiteral("driver"), text(c.driver)},
            {QStringLiteral("laps"), c.laps},
            {QStringLiteral("best"), text(c.best)},
            {QStringLiteral("gap"), text(c.gap)},
            {QStringLiteral("penalties"), texts(c.penalties)},
            {QStringLiteral("finished"), c.finished},
        });
    return array;
}

} // namespace

QJsonObject eveningJson(const timing::SessionBoard& board) {
    QJsonObject json{
        {QStringLiteral("head"), text(board.head)},
        {QStringLiteral("state"), text(timing::stateValue(board.state))},
    };
    // Tests presence, not value: a remaining time of 0 is still sent, together with the stem of
    // the head line it belongs to.
    if (board.remainingMs) {
        json.insert(QStringLiteral("headStem"), text(board.headStem));
        json.insert(QStringLiteral("remainingMs"), static_cast<qint64>(*board.remainingMs));
    }
    // A present count of 0 is sent as 0, which differs from having no lights member at all.
    if (board.lights)
        json.insert(QStringLiteral("lights"), *board.lights);
    if (!board.flag.empty())
        json.insert(QStringLiteral("flag"), text(board.flag));
    if (!board.jumpStarts.empty())
        json.insert(QStringLiteral("jumpStarts"), texts(board.jumpStarts));
    if (!board.grid.empty()) {
        QJsonArray cars;
        for (const timing::GridSlot& slot : board.grid)
            cars.append(QJsonObject{{QStringLiteral("position"), slot.position},
                                    {QStringLiteral("car"), slot.car},
                                    {QStringLiteral("driver"), text(slot.driver)}});
        json.insert(QStringLiteral("grid"),
                    QJsonObject{{QStringLiteral("title"), QString::fromUtf8(timing::GridTitle)},
                                {QStringLiteral("cars"), cars}});
    }
    // Cars that are present but empty give "rows": [], whereas absent cars leave the member out.
    // The lists above are dropped as soon as they are empty.
    if (board.cars)
        json.insert(QStringLiteral("rows"), carsJson(*board.cars));
    if (board.last)
        json.insert(QStringLiteral("last"),
                    QJsonObject{{QStringLiteral("title"), text(board.last->title)},
                                {QStringLiteral("aborted"), board.last->aborted},
                                {QStringLiteral("rows"), carsJson(board.last->cars)}});
    // The evening's best lap travels inside the table, so without table rows it is not sent
    // either.
    if (!board.table.empty()) {
        QJsonArray rows;
        for (const timing::EveningBoardRow& row : board.table)
            rows.append(QJsonObject{{QStringLiteral("place"), row.place},
                                    {QStringLiteral("driver"), text(row.driver)},
                                    {QStringLiteral("points"), row.points},
                                    {QStringLiteral("wins"), row.wins},
                                    {QStringLiteral("races"), row.races},
                                    {QStringLiteral("best"), text(row.best)}});
        json.insert(QStringLiteral("table"),
                    QJsonObject{{QStringLiteral("title"), QString::fromUtf8(timing::EveningTitle)},
                                {QStringLiteral("rows"), rows},
                                {QStringLiteral("best"), text(board.eveningBest)}});
    }
    return json;
}

} // namespace scoreboard
