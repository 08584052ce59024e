#include "timing/run.h"

#include <utility>

namespace timing {

ResetEvent Run::reset(Millis at) {
    ResetEvent event;
    event.ended = race_;
    event.at = at;
    cars_.reset();
    lastLaps_.fill(0);
    finishNames_.fill({});
    race_.reset();
    event.raceNow = race_;
    return event;
}

LapEvent Run::passage(const Passage& passage, std::string driver, Millis at) {
    LapEvent event;
    event.car = passage.car;
    event.unitTime = passage.time;
    event.driver = std::move(driver);
    event.at = at;
    if (!isTableCar(passage.car)) {
        event.raceNow = race_;
        return event;
    }
    TCars& car = cars_[passage.car];
    const auto slot = static_cast<std::size_t>(passage.car);
    event.afterFinish = race_.finished(passage.car);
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
    if (event.counted)
        event.race = race_.passage(event.result, at);
    if (event.race.finished)
        finishNames_[slot] = event.driver;
    nameFinals(event.race);
    event.raceNow = race_;
    return event;
}

TickEvent Run::tick(Millis at, bool linkUp) {
    TickEvent event;
    event.linkUp = linkUp;
    event.at = at;
    const RacePhase before = race_.phase();
    event.race = race_.tick(at, linkUp);
    nameFinals(event.race);
    event.phaseChanged = race_.phase() != before;
    event.raceNow = race_;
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
