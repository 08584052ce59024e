/*
 * Keeps the best laps of a track, decides what a new lap does to them and puts that into German
 * words; beside this stand the rules for a session's evening, key, import and end. Stored figures
 * go in through load, driven laps through lap, and both move a driver's best and the track record
 * together. The two differ on equal times: stored figures are settled by date and name, while a
 * driven lap must be strictly faster. Stored figures should be loaded first, since a lap with
 * nothing to beat makes no news.
 */
#include "timing/records.h"

#include "timing/board_text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <tuple>

namespace timing {

Date eveningOf(const LocalTime& start) {
    using namespace std::chrono;
    const year_month_day day{year(start.year), month(unsigned(start.month)),
                             std::chrono::day(unsigned(start.day))};
    // A date that is not in the calendar is returned unchanged, as no day before it can be worked
    // out.
    if (start.hour >= EveningTurnHour || !day.ok())
        return {start.year, start.month, start.day};
    // Going through sys_days carries over month, year and leap day: a start on 2027-01-01 at 02:30
    // belongs to 2026-12-31.
    const year_month_day before{sys_days(day) - days(1)};
    return {int(before.year()), int(unsigned(before.month())), int(unsigned(before.day()))};
}

std::string isoDate(const Date& date) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
    return text;
}

std::optional<Date> dateOfIso(const std::string& text) {
    // The length test comes first, since the fixed positions up to index 9 are read without
    // another check.
    if (text.size() < 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    // Takes digits only, so a sign or a blank inside a field gives -1 and the whole date is
    // refused.
    const auto number = [&](std::size_t from, std::size_t count) {
        int value = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return -1;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const Date date{number(0, 4), number(5, 2), number(8, 2)};
    const std::chrono::year_month_day day{std::chrono::year(date.year),
                                          std::chrono::month(unsigned(date.month)),
                                          std::chrono::day(unsigned(date.day))};
    // ok() alone would not catch the -1 of number: year -1 is valid in chrono, and a month or day
    // made from so large an unsigned has an unspecified value. ok() refuses days such as February
    // 30.
    if (date.year < 0 || date.month < 0 || date.day < 0 || !day.ok())
        return std::nullopt;
    return date;
}

std::string germanDate(const Date& date) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", date.day, date.month, date.year);
    return text;
}

bool fasterMark(const LapMark& a, const LapMark& b) {
    return std::tie(a.lap, a.date, a.driver) < std::tie(b.lap, b.date, b.driver);
}

std::string recordWords(const RecordNews& news) {
    if (news.trackRecord)
        return TrackRecordWords;
    if (news.personalBest)
        return PersonalBestWords;
    return {};
}

std::string recordBoardText(const RecordNews& news, const std::string& decimalSeparator) {
    // Comes before the personal best, so a lap that is both is told as the record. A driver's
    // first lap on the track can be a record without being a personal best.
    if (news.trackRecord && news.previousRecord)
        return std::string(TrackRecordWords) + " bisher " +
               fixedSecondsText(news.previousRecord->lap, decimalSeparator) + " (" +
               news.previousRecord->driver + ", " + germanDate(news.previousRecord->date) + ")";
    if (news.personalBest && news.previousBest)
        return std::string(PersonalBestWords) + ", bisher " +
               fixedSecondsText(news.previousBest->lap, decimalSeparator) + " (" +
               germanDate(news.previousBest->date) + ")";
    return {};
}

std::vector<LapMark> topOf(const std::vector<LapMark>& marks, std::size_t count) {
    std::map<std::string, LapMark> best;
    for (const LapMark& mark : marks) {
        // A lap of 0 would otherwise sort ahead of every real one.
        if (mark.lap <= 0)
            continue;
        const auto held = best.find(mark.driver);
        if (held == best.end() || fasterMark(mark, held->second))
            best[mark.driver] = mark;
    }
    std::vector<LapMark> top;
    for (auto& [driver, mark] : best)
        top.push_back(mark);
    // Names are unique after the map, so fasterMark leaves no two rows equal and the order is the
    // same on each call.
    std::sort(top.begin(), top.end(), fasterMark);
    if (top.size() > count)
        top.resize(count);
    return top;
}

void TrackRecords::load(const std::vector<LapMark>& bests) {
    for (const LapMark& mark : bests)
        if (mark.lap > 0)
            take(mark);
}

// Clearing is needed because take only lets a better mark in: a struck lap would hold its figure
// against the slower one that should return.
void TrackRecords::reload(const std::vector<LapMark>& bests) {
    bests_.clear();
    record_.reset();
    load(bests);
}

RecordNews TrackRecords::lap(const std::string& driver, std::int32_t lap, const Date& date) {
    RecordNews news;
    if (lap <= 0)
        return news;
    // Both old figures are copied before anything moves, for the comparisons below and for the
    // board text. With a best of 8120 and a record of 7950, a lap of 8000 is a personal best only,
    // and 7900 is both.
    news.previousBest = bestOf(driver);
    news.previousRecord = record_;
    news.personalBest = news.previousBest && lap < news.previousBest->lap;
    news.trackRecord = news.previousRecord && lap < news.previousRecord->lap;
    // Only a faster lap moves a figure: the one who drove the time first
    // keeps it.
    const LapMark mark{driver, lap, date};
    // A first lap is stored although it makes no news; later laps are measured against it.
    if (!news.previousBest || news.personalBest)
        bests_[driver] = mark;
    if (!news.previousRecord || news.trackRecord)
        record_ = mark;
    return news;
}

void TrackRecords::take(const LapMark& mark) {
    const auto held = bests_.find(mark.driver);
    // On equal times the earlier date wins here, so the order in which stored figures arrive does
    // not matter.
    if (held == bests_.end() || fasterMark(mark, held->second))
        bests_[mark.driver] = mark;
    if (!record_ || fasterMark(mark, *record_))
        record_ = mark;
}

std::optional<LapMark> TrackRecords::bestOf(const std::string& driver) const {
    const auto held = bests_.find(driver);
    if (held == bests_.end())
        return std::nullopt;
    return held->second;
}

std::optional<LapMark> TrackRecords::record() const {
    return record_;
}

std::vector<LapMark> TrackRecords::top(std::size_t count) const {
    std::vector<LapMark> marks;
    marks.reserve(bests_.size());
    for (const auto& [driver, mark] : bests_)
        marks.push_back(mark);
    return topOf(marks, count);
}

// Example: a ghost at 10000 with lap 3000, the next passage at 15000 with lap 5000. The next lap
// began at 10000, the ghost's passage, so it becomes 8000. Had it begun elsewhere, the result
// would be none. Unsigned arithmetic wraps with the clock, where signed overflow would be
// undefined.
std::optional<std::int32_t> lapAfterStrike(std::int32_t nextUnitTime, std::int32_t nextLap,
                                           std::int32_t ghostUnitTime, std::int32_t ghostLap) {
    // The unit's clock runs round: the arithmetic of its 32 bits.
    const auto began =
        static_cast<std::uint32_t>(nextUnitTime) - static_cast<std::uint32_t>(nextLap);
    if (began != static_cast<std::uint32_t>(ghostUnitTime))
        return std::nullopt;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(nextLap) +
                                     static_cast<std::uint32_t>(ghostLap));
}

// The evening goes in, not the calendar day of the start, so callers must pass the result of
// eveningOf for a race after midnight to get the same key.
std::string sessionKey(const Date& evening, int firstCar, std::int32_t firstUnitTime) {
    return isoDate(evening) + "/" + std::to_string(firstCar) + "/" + std::to_string(firstUnitTime);
}

ImportStep importStep(std::optional<std::int64_t> heldPassages, std::int64_t filePassages) {
    if (!heldPassages)
        return ImportStep::Add;
    // Equal counts skip, so importing the same file again changes nothing; 40 held against 42 in
    // the file replaces.
    return *heldPassages >= filePassages ? ImportStep::Skip : ImportStep::Replace;
}

std::string sessionRuleText(const RaceRule& rule) {
    // Laps win if a rule carries both limits.
    if (rule.laps > 0)
        return "Laps=" + std::to_string(rule.laps);
    if (rule.minutes > 0)
        return "Minutes=" + std::to_string(rule.minutes);
    return {};
}

bool sessionAborted(const Race& race) {
    return race.rule().on() && !race.winner();
}

} // namespace timing
