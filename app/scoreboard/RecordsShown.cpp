/*
 * Keeps the newest record news and turns it, with the top ten, into JSON for the page. A lap may
 * replace the stored news, striking that lap removes it, and each query decides by the given time
 * whether it still shows. Queries change nothing, so expired news simply stays stored until it is
 * replaced or struck.
 */
#include "scoreboard/RecordsShown.h"

#include "timing/board_text.h"

#include <QJsonArray>

namespace scoreboard {

QJsonObject recordsJson(const RecordsShown& records, const std::string& decimalSeparator) {
    QJsonArray top;
    // Places come from the order of the list alone: the first mark gets 1, and equal laps still
    // get different places.
    int place = 0;
    for (const timing::LapMark& mark : records.top)
        top.append(QJsonObject{
            {QStringLiteral("place"), ++place},
            {QStringLiteral("driver"), QString::fromStdString(mark.driver)},
            {QStringLiteral("lap"),
             QString::fromStdString(timing::fixedSecondsText(mark.lap, decimalSeparator))},
            {QStringLiteral("date"), QString::fromStdString(timing::germanDate(mark.date))},
        });
    QJsonObject json{{QStringLiteral("top"), top}};
    // The text decides whether there is news; "top" is written even when empty.
    if (!records.news.isEmpty())
        json.insert(QStringLiteral("news"),
                    QJsonObject{{QStringLiteral("id"), static_cast<qint64>(records.newsId)},
                                {QStringLiteral("car"), records.newsCar},
                                {QStringLiteral("driver"), records.newsDriver},
                                {QStringLiteral("text"), records.news}});
    return json;
}

void RecordNewsBoard::lap(const timing::LapEvent& passage, const timing::RecordsNews& records) {
    if (!passage.completesLap())
        return;
    const std::optional<timing::RecordNews> news = records.newsOf(passage.car);
    if (!news)
        return;
    std::string text = timing::recordBoardText(*news, decimalSeparator_);
    // Leaving before the count goes up keeps the earlier news and its number.
    if (text.empty())
        return;
    latest_ =
        News{++count_, passage.car, passage.unitTime, passage.driver, std::move(text), passage.at};
}

void RecordNewsBoard::struck(int car, std::int32_t unitTime) {
    // Both must match, so striking another lap of the same car leaves the news standing. The count
    // is not turned back, so a number is not reused.
    if (latest_ && latest_->car == car && latest_->unitTime == unitTime)
        latest_.reset();
}

RecordsShown RecordNewsBoard::shown(const timing::RecordsNews& records, std::int64_t now,
                                    bool betweenSessions) const {
    RecordsShown shown;
    if (betweenSessions)
        shown.top = records.topTen();
    // News from a passage at 50000 shows up to 59999 and is gone at 60000.
    if (latest_ && now - latest_->at < ShownFor) {
        shown.news = QString::fromStdString(latest_->text);
        shown.newsId = latest_->id;
        shown.newsCar = latest_->car;
        shown.newsDriver = QString::fromStdString(latest_->driver);
    }
    return shown;
}

} // namespace scoreboard
