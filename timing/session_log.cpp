/*
 * Rebuilds each car's laps from a session's logged passages. replay hands them in their order to
 * feed, which keeps one CarRun per car, works out the lap and passes a CarResult to the race.
 * Striking only marks a passage in the log: runs and a race already fed keep the lap until the log
 * is replayed into a fresh race.
 */
#include "timing/session_log.h"

#include <algorithm>

namespace timing {

std::int32_t penaltyMillis(PenaltyKind kind) {
    switch (kind) {
    case PenaltyKind::FiveSeconds:
        return 5000;
    case PenaltyKind::TenSeconds:
        return 10000;
    case PenaltyKind::LapOff:
        return 0;
    }
    return 0;
}

std::string penaltyText(const Penalty& penalty) {
    std::string text = penalty.kind == PenaltyKind::FiveSeconds  ? "+5 s"
                       : penalty.kind == PenaltyKind::TenSeconds ? "+10 s"
                                                                 : "-1 Runde";
    return penalty.reason.empty() ? text : text + " " + penalty.reason;
}

namespace {

// The passages of car that still count, latest last.
std::vector<LoggedPassage*> keptOf(std::vector<LoggedPassage>& passages, int car) {
    // The pointers lead into the caller's vector, so that a strike marks the log itself; they hold
    // only until that vector grows.
    std::vector<LoggedPassage*> kept;
    for (LoggedPassage& p : passages)
        if (p.car == car && !p.struck)
            kept.push_back(&p);
    return kept;
}

} // namespace

// Each call goes one lap further back: with crossings at 1000, 9000 and 16900 the first takes back
// 16900, the second 9000, and the third finds only the first crossing and returns none.
std::optional<std::int32_t> SessionLog::strike(int car) {
    std::vector<LoggedPassage*> kept = keptOf(passages, car);
    // The first crossing starts lap 1 and completes none; a passage that
    // did not count completed none either.
    for (std::size_t i = kept.size(); i-- > 1;) {
        if (kept[i]->counted) {
            kept[i]->struck = true;
            return kept[i]->unitTime;
        }
    }
    return std::nullopt;
}

bool SessionLog::strikeAt(int car, std::int32_t unitTime) {
    std::vector<LoggedPassage*> kept = keptOf(passages, car);
    // A passage already struck is not among the kept ones, so naming it a second time returns
    // false, as does naming the car's first crossing.
    for (std::size_t i = kept.size(); i-- > 1;) {
        if (kept[i]->unitTime == unitTime && kept[i]->counted) {
            kept[i]->struck = true;
            return true;
        }
    }
    return false;
}

RaceNews feed(Replayed& runs, const std::optional<std::int32_t>& start, const LoggedPassage& p,
              Race& race) {
    if (p.struck || !isTableCar(p.car))
        return {};
    CarRun& car = runs.cars[std::size_t(p.car)];
    // After its flag a car's laps belong to no session.
    if (car.finished)
        return {};
    if (!runs.any) {
        runs.any = true;
        runs.origin = start.value_or(p.unitTime);
    }
    // A crossing before the lights go out (a jump start) starts the car's
    // first lap and completes none, however often the car crosses.
    const bool early = start && lapDifference(p.unitTime, *start) < 0;
    // With the lights out at 20000 and crossings at 19500, 19900 and 27500, the first opens lap 1,
    // the second only moves previous, and the third completes lap 1 in 7600 ms.
    if (car.crossed && (!p.counted || early)) {
        car.previous = p.unitTime;
        return {};
    }
    if (!car.crossed) {
        car.crossed = true;
        car.laps = 0;
        car.lastLap = 0;
    } else {
        car.lastLap = lapDifference(p.unitTime, car.previous);
        ++car.laps;
        // Lap 1 is left out of the best lap. The strict comparison below keeps the earlier of two
        // equal laps.
        if (car.laps >= 2 && car.lastLap > 0) {
            car.timedLaps.emplace_back(car.lastLap, p.unitTime);
            if (!car.best || car.lastLap < car.best->first)
                car.best = car.timedLaps.back();
        }
    }
    car.latestPassage = car.previous = p.unitTime;
    CarResult result{p.car, car.laps, p.unitTime, car.lastLap, 0, false};
    if (car.best) {
        result.bestLap = car.best->first;
        result.hasBestLap = true;
    }
    const RaceNews news = race.passage(result, p.at);
    // The race alone decides when a car is done; from then on the check at the top drops its
    // passages.
    if (news.finished) {
        car.finished = true;
        car.finishPassage = p.unitTime;
    }
    return news;
}

Replayed replay(const SessionLog& log, Race& race) {
    Replayed runs;
    if (log.start)
        race.startAt(*log.start);
    for (const LoggedPassage& p : log.passages)
        feed(runs, log.start, p, race);
    return runs;
}

} // namespace timing
