#include "timing/run.h"

#include <utility>

namespace timing {

void Run::setRule(RaceRule rule) {
    control_ = RaceControl(Programme::oneSession(rule));
    directed_ = false;
    finishNames_.fill({});
}

void Run::setProgramme(Programme programme) {
    control_ = RaceControl(std::move(programme));
    directed_ = true;
    finishNames_.fill({});
}

ResetEvent Run::reset(Millis at) {
    ResetEvent event;
    event.ended = race();
    event.at = at;
    cars_.reset();
    lastLaps_.fill(0);
    finishNames_.fill({});
    if (!directed_ || control_.programme().live()) {
        control_.restart();
        if (directed_)
            event.session = control_.programme().session().kind;
    }
    event.raceNow = race();
    return event;
}

std::string Run::startRefusal(StartLink link) const {
    if (link != StartLink::Up)
        return timing::startRefusal(link);
    // The programme's own answer, asked of a copy: nothing moves yet.
    Programme probe = control_.programme();
    return probe.start();
}

ResetEvent Run::start(Millis at) {
    ResetEvent event;
    event.ended = race();
    event.at = at;
    cars_.reset();
    lastLaps_.fill(0);
    finishNames_.fill({});
    control_.start(at);
    event.session = control_.programme().session().kind;
    event.raceNow = race();
    return event;
}

LapEvent Run::passage(const Passage& passage, std::string driver, Millis at) {
    LapEvent event;
    event.car = passage.car;
    event.unitTime = passage.time;
    event.driver = std::move(driver);
    event.at = at;
    if (!isTableCar(passage.car)) {
        event.raceNow = race();
        return event;
    }
    TCars& car = cars_[passage.car];
    const auto slot = static_cast<std::size_t>(passage.car);
    event.afterFinish = race().finished(passage.car);
    car.PassTime = passage.time;
    event.lap = lapDifference(car.PassTime, car.PrevPassTime);
    event.hadBestLap = car.HasBestLap;
    event.bestLapBefore = car.BestLap;
    event.counted = completesLap(car);
    if (event.counted) {
        ++car.LapCount;
        const bool hadBest = car.HasBestLap;
        const std::int32_t best = car.BestLap;
        lastLaps_[slot] = evaluateLap(car);
        // A lap after the car's finish is no lap of its race: its best stays.
        if (event.afterFinish) {
            car.HasBestLap = hadBest;
            car.BestLap = best;
        }
    } else {
        restartLapFrom(car);
    }
    event.lapCount = car.LapCount;
    event.hasBestLap = car.HasBestLap;
    event.bestLap = car.BestLap;
    event.result = resultOf(passage.car, car, lastLaps_[slot]);
    if (directed_) {
        // The session's log takes every passage, counted or not: a lap
        // taken back is timed again from the one before it.
        const RaceControl::PassageNews news =
            control_.passage(passage.car, passage.time, event.counted, at);
        event.race = news.race;
        event.jumpStart = news.jumpStart;
        event.sessionOver = news.over;
    } else if (event.counted) {
        event.race = control_.tablePassage(event.result, at);
    }
    if (event.race.finished)
        finishNames_[slot] = event.driver;
    nameFinals(event.race);
    event.raceNow = race();
    return event;
}

TickEvent Run::tick(Millis at, bool linkUp) {
    TickEvent event;
    event.linkUp = linkUp;
    event.at = at;
    const RacePhase before = race().phase();
    if (directed_) {
        const RaceControl::TickNews news = control_.tick(at, linkUp);
        event.race = news.race;
        event.lights = news.lights;
        event.sessionOver = news.over;
        event.remaining = control_.remaining(at);
    } else {
        event.race = control_.tableTick(at, linkUp);
    }
    nameFinals(event.race);
    event.phaseChanged = race().phase() != before;
    event.raceNow = race();
    return event;
}

void Run::nameFinals(RaceNews& news) const {
    for (FinalPlace& final : news.finals)
        final.driver = finishNames_[static_cast<std::size_t>(final.car)];
}

std::int32_t Run::lastLap(int car) const {
    return isTableCar(car) ? lastLaps_[static_cast<std::size_t>(car)] : 0;
}

} // namespace timing
