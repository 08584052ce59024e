/*
 * Ranks the cars of a session in three steps. The first makes an entry for each car that crossed
 * the line, from the replayed run and the log's penalties. The second sorts the entries by the
 * rule for a race or by best lap, and the third reads places and gaps off the sorted order. Cars
 * are entered by rising number and the sorts are stable, so cars equal in everything compared stay
 * in number order.
 */
#include "timing/classification.h"

#include <algorithm>
#include <tuple>

namespace timing {

namespace {

// A qualifying's lap taken off: the car's best lap no longer counts, the
// next best does. Which lap is best, and since when (an equal lap driven
// later ranks behind).
std::optional<std::pair<std::int32_t, std::int32_t>> bestOf(const CarRun& run, int lapsOff) {
    if (lapsOff == 0)
        return run.best;
    // A copy, since the run belongs to the caller and may be used again for the next look.
    std::vector<std::pair<std::int32_t, std::int32_t>> laps = run.timedLaps;
    std::sort(laps.begin(), laps.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first < b.first;
        // By signed difference, not by <, so that the order holds across the wrap of the unit's
        // clock.
        return lapDifference(a.second, b.second) < 0;
    });
    // With three timed laps and three taken off, no lap is left to count.
    if (std::size_t(lapsOff) >= laps.size())
        return std::nullopt;
    return laps[std::size_t(lapsOff)];
}

} // namespace

std::vector<ClassifiedCar> classify(const SessionLog& log) {
    Race race(log.session.rule());
    return classify(log, replay(log, race));
}

std::vector<ClassifiedCar> classify(const SessionLog& log, const Replayed& run) {
    const bool isRace = log.session.kind == SessionKind::Race;

    std::vector<ClassifiedCar> cars;
    // When each car's best lap was made, by car number; slot 0 is unused. Only the tie rule of the
    // second sort reads it.
    std::vector<std::int32_t> bestAt(LastCar + 1, 0);
    for (int n = FirstCar; n <= LastCar; ++n) {
        const CarRun& r = run.cars[std::size_t(n)];
        if (!r.crossed)
            continue;
        ClassifiedCar c;
        c.car = n;
        c.finished = r.finished;
        c.latestPassage = r.finished ? r.finishPassage : r.latestPassage;
        for (const Penalty& p : log.penalties) {
            if (p.car != n)
                continue;
            c.penaltyMillis += penaltyMillis(p.kind);
            c.lapsOff += p.kind == PenaltyKind::LapOff ? 1 : 0;
            c.penalties.push_back(penaltyText(p));
        }
        c.jumpStart =
            std::find(log.jumpStarts.begin(), log.jumpStarts.end(), n) != log.jumpStarts.end();
        // In a race a lap taken off lowers the lap count below and leaves the best lap alone;
        // otherwise it is the other way round.
        const auto best = bestOf(r, isRace ? 0 : c.lapsOff);
        if (best) {
            c.bestLap = best->first;
            bestAt[std::size_t(n)] = best->second;
        }
        c.laps = std::max(0, r.laps - (isRace ? c.lapsOff : 0));
        // The difference is taken in 32 bits to survive the clock's wrap, then widened before the
        // penalties are added.
        c.totalTime = std::int64_t{lapDifference(c.latestPassage, run.origin)} + c.penaltyMillis;
        cars.push_back(c);
    }

    if (isRace) {
        std::stable_sort(cars.begin(), cars.end(),
                         [](const ClassifiedCar& a, const ClassifiedCar& b) {
                             // false sorts before true and the laps are negated, so a finished car
                             // with 18 laps ranks ahead of an unfinished one with 20.
                             return std::make_tuple(!a.finished, -a.laps, a.totalTime) <
                                    std::make_tuple(!b.finished, -b.laps, b.totalTime);
                         });
    } else {
        // By best lap; an equal lap driven earlier ranks first; cars without
        // one behind, by the standings' rule.
        std::stable_sort(cars.begin(), cars.end(),
                         [&](const ClassifiedCar& a, const ClassifiedCar& b) {
                             if (a.bestLap.has_value() != b.bestLap.has_value())
                                 return a.bestLap.has_value();
                             if (a.bestLap) {
                                 if (*a.bestLap != *b.bestLap)
                                     return *a.bestLap < *b.bestLap;
                                 return lapDifference(bestAt[std::size_t(a.car)],
                                                      bestAt[std::size_t(b.car)]) < 0;
                             }
                             return std::make_tuple(-a.laps, a.totalTime) <
                                    std::make_tuple(-b.laps, b.totalTime);
                         });
    }
    for (std::size_t i = 0; i < cars.size(); ++i) {
        ClassifiedCar& c = cars[i];
        c.place = int(i) + 1;
        if (i == 0)
            continue;
        const ClassifiedCar& first = cars.front();
        if (isRace) {
            const std::int32_t behind = first.laps - c.laps;
            // Time counts only on the same lap: 62300 against 61000 ms gives 1300, while a car one
            // lap down gets 1 lap and 0 ms.
            c.gap = Gap{behind, behind == 0 ? std::int32_t(c.totalTime - first.totalTime) : 0};
        } else if (c.bestLap && first.bestLap) {
            c.gap = Gap{0, *c.bestLap - *first.bestLap};
        }
    }
    return cars;
}

std::vector<int> gridOf(const std::vector<ClassifiedCar>& classified) {
    std::vector<int> grid;
    for (const ClassifiedCar& c : classified)
        grid.push_back(c.car);
    return grid;
}

} // namespace timing
