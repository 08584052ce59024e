#include "report/results.h"

#include "report/clock_break.h"
#include "report/shown_text.h"
#include "report/text_table.h"
#include "timing/board_text.h"
#include "timing/cars.h"
#include "timing/race.h"
#include "timing/race_record_line.h"
#include "timing/race_time.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace report {

namespace {

// A name on one line of the table, its control characters shown, not sent
// to the terminal.
std::string oneLine(const std::string& name) {
    return name.empty() ? "-" : escapedControls(name);
}

// The laps that count for the best lap and the average.
bool counts(const RecordRow& row) {
    // A lap time of zero or less is left out, and so is one on a row with fewer than two laps, so
    // a car at lapCount 1 has no best lap yet.
    return row.lap && *row.lap > 0 && row.lapCount >= 2;
}

} // namespace

namespace {

// The unit's times as the report may use them: taken from the race's start
// (the record's first passage), up to the row where the clock went back.
class RaceClock {
public:
    explicit RaceClock(const RaceData& race)
        : race_(race), break_(clockBreakOf(race)),
          breakRow_(break_ ? break_->row : race.rows.size()) {}

    bool onIt(const RecordRow& row) const { return indexOf(row) < breakRow_; }

    // From the start to the row; none across a break, or for a row the
    // unit's times put before the start.
    std::optional<std::int64_t> sinceStart(const RecordRow& row) const {
        if (!onIt(row))
            return std::nullopt;
        return timing::raceTimeSince(race_.rows.front().unitTime, row.unitTime);
    }

    // Whether a gap in seconds between the two rows can be told: both on
    // the race's clock, the one behind not ahead of the other.
    bool tellsGap(const std::optional<timing::Gap>& gap, const RecordRow& leader,
                  const RecordRow& car) const {
        return !gap || gap->laps > 0 || (onIt(leader) && onIt(car) && gap->milliseconds >= 0);
    }

private:
    std::size_t indexOf(const RecordRow& row) const {
        return std::size_t(&row - race_.rows.data());
    }

    const RaceData& race_;
    std::optional<ClockBreak> break_;
    std::size_t breakRow_;
};

} // namespace

std::vector<CarStanding> standings(const RaceData& race) {
    struct Span {
        const RecordRow* first = nullptr;
        const RecordRow* last = nullptr;
        std::int64_t countedSum = 0;
        std::int32_t counted = 0;
        std::optional<std::int32_t> best;
    };
    std::array<Span, 8> cars{};
    for (const RecordRow& row : race.rows) {
        // After its finish a car's laps change nothing of the race.
        if (row.afterFinish)
            continue;
        Span& span = cars.at(row.car - 1u);
        if (!span.first)
            span.first = &row;
        span.last = &row;
        if (counts(row)) {
            span.countedSum += *row.lap;
            ++span.counted;
            span.best = std::min(span.best.value_or(*row.lap), *row.lap);
        }
    }
    const RaceClock clock(race);
    std::vector<CarStanding> results;
    for (int car = 1; car <= 8; ++car) {
        const Span& span = cars.at(std::size_t(car - 1));
        if (!span.first)
            continue;
        CarStanding result;
        result.car = car;
        result.driver = race.driverOf(car);
        result.laps = span.last->lapCount;
        result.latestPassage = span.last->unitTime;
        result.bestLap = span.best;
        if (span.counted > 0)
            result.averageLap = double(span.countedSum) / span.counted;
        // Lines the record could not write leave a gap; the timestamps at
        // both ends still give the time in between.
        if (span.last != span.first) {
            result.totalTime = clock.sinceStart(*span.last);
            result.timeUnknown = !result.totalTime;
        }
        results.push_back(result);
    }
    // Placed by the one standings rule of every view of a race.
    std::vector<timing::CarResult> plain;
    for (const CarStanding& r : results)
        plain.push_back(
            {r.car, r.laps, r.latestPassage, 0, r.bestLap.value_or(0), r.bestLap.has_value()});
    const timing::Standings placed = timing::standingsOf(plain);
    std::vector<CarStanding> ordered;
    for (const timing::StandingsRow& row : placed.rows) {
        const auto same = [&](const CarStanding& r) { return r.car == row.result.car; };
        ordered.push_back(*std::find_if(results.begin(), results.end(), same));
        ordered.back().gap = row.gap;
        const int leader = placed.rows.front().result.car;
        ordered.back().gapUnknown = !clock.tellsGap(row.gap, *cars.at(std::size_t(leader - 1)).last,
                                                    *cars.at(std::size_t(row.result.car - 1)).last);
    }
    return ordered;
}

namespace {

// A gap as the board shows it ("+3.200", "+1 Runde").
std::string gapCell(const std::optional<timing::Gap>& gap, bool unknown) {
    if (unknown)
        return UnknownTime;
    return gap ? timing::fixedGapText(gap, ".") : "-";
}

std::string totalCell(const std::optional<std::int64_t>& total, bool unknown) {
    if (unknown)
        return UnknownTime;
    return total ? secondsText(double(*total)) : "-";
}

} // namespace

std::string resultsTable(const std::vector<CarStanding>& results) {
    const std::vector<std::string> header{"Platz",       "Auto",          "Fahrer",
                                          "Runden",      "Abstand",       "Beste Runde [s]",
                                          "Schnitt [s]", "Gesamtzeit [s]"};
    std::vector<std::vector<std::string>> cells{header};
    for (std::size_t i = 0; i < results.size(); ++i) {
        const CarStanding& r = results[i];
        cells.push_back({std::to_string(i + 1), std::to_string(r.car), oneLine(r.driver),
                         std::to_string(r.laps), gapCell(r.gap, r.gapUnknown),
                         r.bestLap ? secondsText(*r.bestLap) : "-",
                         r.averageLap ? secondsText(*r.averageLap) : "-",
                         totalCell(r.totalTime, r.timeUnknown)});
    }
    return textTable(cells, 2);
}

std::vector<Classified> classification(const RaceData& race) {
    struct Span {
        const RecordRow* first = nullptr;
        const RecordRow* end = nullptr; // the finish, else the last passage
        bool finished = false;
        std::optional<std::int32_t> best;
    };
    std::array<Span, 8> cars{};
    for (const RecordRow& row : race.rows) {
        Span& span = cars.at(row.car - 1u);
        // Driven on after the finish: no longer counts. A passage marked so
        // finishes the car at its passage before.
        if (row.afterFinish)
            span.finished = span.first != nullptr;
        if (span.finished)
            continue;
        if (!span.first)
            span.first = &row;
        span.end = &row;
        if (counts(row))
            span.best = std::min(span.best.value_or(*row.lap), *row.lap);
        if (row.place > 0)
            span.finished = true;
    }
    // A place that became final after the finish is on a line of its own:
    // the car finished with its latest passage before the mark.
    std::vector<int> finishOrder; // as the finishing passages arrived
    for (int car = 1; car <= 8; ++car) {
        Span& span = cars.at(std::size_t(car - 1));
        span.finished = span.first && (span.finished || race.finalPlaces.at(std::size_t(car - 1)));
        if (span.finished)
            finishOrder.push_back(car);
    }
    std::sort(finishOrder.begin(), finishOrder.end(), [&](int a, int b) {
        return cars.at(std::size_t(a - 1)).end < cars.at(std::size_t(b - 1)).end;
    });
    const auto resultOf = [&](int car) {
        const Span& span = cars.at(std::size_t(car - 1));
        return timing::CarResult{car, span.end->lapCount,    span.end->unitTime,
                                 0,   span.best.value_or(0), span.best.has_value()};
    };
    // More laps first; on equal laps the one that arrived first. No time of
    // the unit's decides here: a clock that went back would put a later
    // finish first.
    std::vector<timing::CarResult> placed;
    for (const int car : finishOrder)
        placed.push_back(resultOf(car));
    std::stable_sort(
        placed.begin(), placed.end(),
        [](const timing::CarResult& a, const timing::CarResult& b) { return a.laps > b.laps; });
    const std::size_t finishedCount = placed.size();
    std::vector<timing::CarResult> others;
    for (int car = 1; car <= 8; ++car)
        if (cars.at(std::size_t(car - 1)).first && !cars.at(std::size_t(car - 1)).finished)
            others.push_back(resultOf(car));
    for (const timing::StandingsRow& row : timing::standingsOf(others).rows)
        placed.push_back(row.result);

    const RaceClock clock(race);
    std::vector<Classified> classified;
    for (const timing::CarResult& result : placed) {
        const Span& span = cars.at(std::size_t(result.car - 1));
        Classified c;
        c.place = int(classified.size()) + 1;
        c.car = result.car;
        c.driver = race.driverOf(c.car);
        c.laps = result.laps;
        if (span.end != span.first) {
            c.totalTime = clock.sinceStart(*span.end);
            c.timeUnknown = !c.totalTime;
        }
        if (!classified.empty()) {
            const int first = classified.front().car;
            c.gap = timing::gapBehind(resultOf(first), result);
            c.gapUnknown = !clock.tellsGap(c.gap, *cars.at(std::size_t(first - 1)).end, *span.end);
        }
        c.bestLap = span.best;
        c.finished = classified.size() < finishedCount;
        classified.push_back(c);
    }
    return classified;
}

std::string classificationTable(const std::vector<Classified>& classified, bool brokenOff) {
    std::vector<std::vector<std::string>> cells{
        {"Platz", "Fahrer", "Runden", "Gesamtzeit [s]", "Rückstand", "Beste Runde [s]"}};
    for (const Classified& c : classified)
        cells.push_back(
            {std::to_string(c.place), oneLine(c.driver), std::to_string(c.laps),
             totalCell(c.totalTime, c.timeUnknown),
             c.finished || brokenOff ? gapCell(c.gap, c.gapUnknown) : timing::NotFinishedText,
             c.bestLap ? secondsText(*c.bestLap) : "-"});
    return textTable(cells, 1);
}

std::string reportText(const RaceData& race) {
    std::string text;
    if (!race.places) {
        text = resultsTable(standings(race));
    } else {
        const bool brokenOff = !race.abortedAt.empty();
        // "2026-12-15T20:14:02.517": the time of day, to the second.
        if (brokenOff)
            text = "Rennen " + std::string(timing::AbortedMark) + " um " +
                   race.abortedAt.substr(11, 8) + "\n\n";
        text += classificationTable(classification(race), brokenOff);
    }
    if (const std::optional<ClockBreak> clockBreak = clockBreakOf(race))
        text += "\n" + clockBreakNote(*clockBreak);
    return text;
}

} // namespace report
