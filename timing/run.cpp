/*
 * Feeds each passage to the car table and then to the race control, and returns what changed as an
 * event for the views. The control runs either under a programme or, after setRule, as a plain
 * table race; directed_ picks the path. Under a programme the passages are also logged per car, so
 * that a struck lap can be removed and the car's record rebuilt from the rest. That log is used
 * only while whole_ is set, which takes a start or reset after setProgramme.
 */
#include "timing/run.h"

#include "timing/standings.h"

#include <algorithm>
#include <utility>

namespace timing {

void Run::setRule(RaceRule rule) {
    control_ = RaceControl(Programme::oneSession(rule));
    directed_ = false;
    finishNames_.fill({});
    for (std::vector<TakenPassage>& passages : taken_)
        passages.clear();
    // passage logs nothing from here on, and strikeLap leaves the table as it is.
    whole_ = false;
}

void Run::setProgramme(Programme programme) {
    control_ = RaceControl(std::move(programme));
    directed_ = true;
    finishNames_.fill({});
    // The table stays, but not the passages it took before.
    for (std::vector<TakenPassage>& passages : taken_)
        passages.clear();
    // The table may hold laps the log does not, and a replay would lose them; whole_ stays off
    // until clearTable empties both.
    whole_ = false;
}

void Run::clearTable() {
    cars_.reset();
    lastLaps_.fill(0);
    finishNames_.fill({});
    for (std::vector<TakenPassage>& passages : taken_)
        passages.clear();
    // Table and log are both empty now, so from here the log accounts for all the table holds.
    whole_ = directed_;
}

ResetEvent Run::reset(Millis at) {
    ResetEvent event;
    // Read before the control restarts, while race() is still the one being ended.
    event.ended = race();
    event.at = at;
    clearTable();
    // The table is cleared in either case, but a programme with no live session is not restarted;
    // the event says so through outsideSession.
    if (!directed_ || control_.programme().live()) {
        control_.restart();
        if (directed_)
            event.session = control_.programme().session().kind;
    } else {
        event.outsideSession = true;
    }
    event.raceNow = race();
    return event;
}

std::string Run::startRefusal(StartLink link) const {
    // The link is judged first; the programme is asked only when it is up.
    if (link != StartLink::Up)
        return timing::startRefusal(link);
    // The programme's own answer, asked of a copy: nothing moves yet.
    Programme probe = control_.programme();
    return probe.start();
}

// Does not ask startRefusal itself; a caller that wants the refusal must ask before, as the table
// is cleared at once.
ResetEvent Run::start(Millis at) {
    ResetEvent event;
    event.ended = race();
    event.at = at;
    clearTable();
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
    // A car number outside the table would index past the per-car arrays, so such a passage is
    // only reported, and neither table nor control sees it.
    if (!isTableCar(passage.car)) {
        event.raceNow = race();
        return event;
    }
    TCars& car = cars_[passage.car];
    const auto slot = static_cast<std::size_t>(passage.car);
    // Asked before the control takes the passage; otherwise the very passage that finishes the car
    // would count as driven after the finish.
    event.afterFinish = race().finished(passage.car);
    car.PassTime = passage.time;
    // The old best is saved here because takePassage may overwrite it.
    event.hadBestLap = car.HasBestLap;
    event.bestLapBefore = car.BestLap;
    event.counted = completesLap(car);
    event.lap = takePassage(car, event.counted, event.afterFinish);
    // An uncounted passage leaves the last lap alone, so the result below still carries the latest
    // counted one.
    if (event.counted)
        lastLaps_[slot] = event.lap;
    if (whole_)
        taken_[slot].push_back({passage.time, event.counted, event.afterFinish});
    event.lapCount = car.LapCount;
    event.hasBestLap = car.HasBestLap;
    event.bestLap = car.BestLap;
    event.result = resultOf(passage.car, car, lastLaps_[slot]);
    if (directed_) {
        // The session's log takes every passage, counted or not, while the
        // session is under way: a lap taken back is timed again from the
        // one before it. The passage that ends it is its last.
        event.outsideSession = !control_.programme().live();
        // outsideSession was read before this call, since the passage itself can end the session.
        const RaceControl::PassageNews news =
            control_.passage(passage.car, passage.time, event.counted, at);
        event.race = news.race;
        event.jumpStart = news.jumpStart;
        event.sessionOver = news.over;
    } else if (event.counted) {
        event.race = control_.tablePassage(event.result, at);
    }
    // Stored before nameFinals runs, so a place that is final with this same passage already finds
    // its name.
    if (event.race.finished)
        finishNames_[slot] = event.driver;
    nameFinals(event.race);
    event.raceNow = race();
    return event;
}

// The control decides first and hands back the unit time of the struck passage. An empty refusal
// without an event means that the table was not changed.
Run::Strike Run::strikeLap(int car, Millis at) {
    Strike strike;
    std::optional<std::int32_t> struck;
    strike.refusal = control_.strikeLap(car, struck);
    if (!strike.refusal.empty() || !struck || !whole_ || !isTableCar(car))
        return strike;
    std::vector<TakenPassage>& passages = taken_[static_cast<std::size_t>(car)];
    // The same passage the session's log took back: its latest counted one
    // of that time. The first since the reset started lap 1 and is no lap.
    std::size_t ghost = passages.size();
    // Runs from the newest down to index 1 and never tries index 0: with three passages it looks
    // at 2, then 1. With none or one it does not run.
    for (std::size_t i = passages.size(); i-- > 1;) {
        if (passages[i].counted && passages[i].time == *struck) {
            ghost = i;
            break;
        }
    }
    if (ghost == passages.size())
        return strike;
    StrikeEvent event;
    event.car = car;
    event.unitTime = passages[ghost].time;
    event.afterFinish = passages[ghost].afterFinish;
    const auto where = passages.begin() + static_cast<std::ptrdiff_t>(ghost);
    // Worked out before the erase, which makes the iterator invalid. True when no counted passage
    // follows the ghost, so the struck lap was the car's last.
    event.latest =
        std::none_of(where + 1, passages.end(), [](const TakenPassage& p) { return p.counted; });
    passages.erase(where);
    retake(car);
    const TCars& record = cars_[car];
    event.lapCount = record.LapCount;
    event.lastLap = lastLap(car);
    event.hasBestLap = record.HasBestLap;
    event.bestLap = record.BestLap;
    event.result = resultOf(car, record, event.lastLap);
    event.raceNow = race();
    event.at = at;
    strike.event = std::move(event);
    return strike;
}

// Replays the log from an empty record, because the ghost may have set the best lap and the next
// lap was timed from it. Striking 7000 from 1000, 4000, 7000, 12000 lets 12000 follow 4000. The
// steps must match those in passage; the stored flags are used again, not judged anew.
void Run::retake(int car) {
    TCars& record = cars_[car];
    const auto slot = static_cast<std::size_t>(car);
    clearRecord(record);
    lastLaps_[slot] = 0;
    for (const TakenPassage& p : taken_[slot]) {
        record.PassTime = p.time;
        const std::int32_t lap = takePassage(record, p.counted, p.afterFinish);
        if (p.counted)
            lastLaps_[slot] = lap;
    }
}

TickEvent Run::tick(Millis at, bool linkUp) {
    TickEvent event;
    event.linkUp = linkUp;
    event.at = at;
    // Kept from before the control moves, to tell below whether this tick changed the phase.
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
    // Uses the name the car had when it finished, since a place can become final later, on a tick
    // or another car's passage.
    for (FinalPlace& final : news.finals)
        final.driver = finishNames_[static_cast<std::size_t>(final.car)];
}

// 0 stands both for a car without a counted lap and for a number outside the table.
std::int32_t Run::lastLap(int car) const {
    return isTableCar(car) ? lastLaps_[static_cast<std::size_t>(car)] : 0;
}

} // namespace timing
