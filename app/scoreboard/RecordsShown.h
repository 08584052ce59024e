// What the board shows of the records across evenings: between sessions
// the track's top ten, and for a while after a lap that beat a driver's
// best of every evening or the track record, the news with the old figure
// and its date. Asked of the records' view on the tick, from its memory.
#pragma once

#include "timing/records.h"
#include "timing/run_events.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace scoreboard {

struct RecordsShown {
    std::vector<timing::LapMark> top; // between sessions; empty while one runs
    // "Streckenrekord! bisher 7,950 (Ben, 03.11.2026)" while it is news.
    QString news;
    quint64 newsId = 0; // a new number for each news: the page shows it afresh
    int newsCar = 0;
    QString newsDriver;
};

// The "records" block of the state: the top ten as texts, the news.
QJsonObject recordsJson(const RecordsShown& records, const std::string& decimalSeparator);

// The latest record news of the evening, kept until the next such news or
// for ShownFor on the race's clock.
class RecordNewsBoard {
public:
    static constexpr std::int64_t ShownFor = 10000; // ms

    explicit RecordNewsBoard(std::string decimalSeparator)
        : decimalSeparator_(std::move(decimalSeparator)) {}

    // The passage just taken by the records' view (registered before the
    // page): its news, if it has any, replaces the one before.
    void lap(const timing::LapEvent& passage, const timing::RecordsNews& records);
    // What the board shows at now; between sessions with the top ten.
    RecordsShown shown(const timing::RecordsNews& records, std::int64_t now,
                       bool betweenSessions) const;
    // "Runde streichen": the news of the ghost's lap goes with it.
    void struck(int car, std::int32_t unitTime);

private:
    std::string decimalSeparator_;
    struct News {
        quint64 id = 0;
        int car = 0;
        std::int32_t unitTime = 0; // the lap's passage on the unit's clock
        std::string driver;
        std::string text;
        std::int64_t at = 0;
    };
    std::optional<News> latest_;
    quint64 count_ = 0;
};

} // namespace scoreboard
