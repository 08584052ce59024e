/*
 * Follows a race of laps or of minutes from the crossings it is handed and from ticks. passage
 * records a crossing, decides whether it finishes the car and sets the winner; tick covers what
 * happens without a crossing, the last lap by time and the end once the track is quiet. Both
 * report through RaceNews, to which settle adds the places of finished cars that can no longer
 * change. Unit times and the caller's now are different clocks, which estimate joins at the latest
 * crossing. The free functions rank results or put them into words.
 */
#include "timing/race.h"

#include <algorithm>

namespace timing {

namespace {

constexpr Race::Millis MinuteMs = 60000;

} // namespace

void Race::reset() {
    *this = Race(rule_);
}

// Only the first start counts; without this call the first passage sets it.
void Race::startAt(std::int32_t unitTime) {
    if (!start_)
        start_ = unitTime;
}

bool Race::timeUp(std::int32_t unitTime) const {
    return rule_.minutes > 0 && start_ &&
           lapDifference(unitTime, *start_) >= rule_.minutes * MinuteMs;
}

// Returns -1 while no car has crossed, so leaderLap gives 0 until the first crossing and 1 once a
// car has 0 laps.
int Race::mostLaps() const {
    int most = -1;
    for (const Car& car : cars_)
        if (car.crossed)
            most = std::max(most, int(car.latest.laps));
    return most;
}

bool Race::allFinished() const {
    return std::all_of(cars_.begin(), cars_.end(),
                       [](const Car& car) { return !car.crossed || car.finished; });
}

RaceNews Race::passage(const CarResult& result, Millis now) {
    RaceNews news;
    if (!rule_.on() || over_ || !isTableCar(result.car))
        return news;
    Car& car = cars_[static_cast<std::size_t>(result.car)];
    // A finished car drives on, but its race is run; nor does it hold the
    // others' finish open.
    if (car.finished)
        return news;
    if (start_)
        endBy_ = now + *remaining(now);
    car.crossed = true;
    car.latest = result;
    if (!start_)
        start_ = result.latestPassage;
    latestUnitTime_ = result.latestPassage;
    latestAt_ = now;
    quietSince_ = now;

    // Once there is a winner, the next crossing of each other car finishes it, whatever its laps.
    bool finishes = winner_.has_value();
    if (!finishes && rule_.laps > 0)
        finishes = result.laps >= rule_.laps;
    // With the leader on 20 laps, another car's crossing to 20 does not end a time race; the
    // leader's to 21 does.
    if (!finishes && timeUp(result.latestPassage)) {
        // The leader's crossing: it has just completed a lap no other car has.
        finishes = std::none_of(cars_.begin(), cars_.end(), [&](const Car& other) {
            return &other != &car && other.crossed && other.latest.laps >= result.laps;
        });
        // The unit's clock may say the time is up before the owner's
        // estimate has: the last lap was driven all the same, and is news
        // before the finish.
        if (finishes && !lastLapSaid_) {
            lastLapSaid_ = true;
            news.lastLap = true;
        }
    }
    if (finishes) {
        if (!winner_)
            winner_ = result.car;
        car.finished = true;
        car.atFinish = result;
        car.order = ++finishes_;
        news.finished = true;
        // Must be set before settle, which reads over_ to report the end and to settle the places
        // left.
        over_ = allFinished();
        settle(news);
        for (const FinalPlace& final : news.finals)
            if (final.car == result.car)
                news.place = final.place;
        return news;
    }
    // car.latest already holds this crossing: in a race of 10 laps the last lap is announced as
    // the first car reaches 9.
    const bool lastLap = rule_.laps > 0 ? mostLaps() >= rule_.laps - 1 : timeUp(latestUnitTime_);
    if (lastLap && !lastLapSaid_) {
        lastLapSaid_ = true;
        news.lastLap = true;
    }
    return news;
}

// Walks down the ranking and stops at the first place still open, so places become final from the
// top without gaps; placeFinal keeps each from being reported twice.
void Race::settle(RaceNews& news) {
    news.ended = over_;
    for (const Placing& placing : classification()) {
        if (!placing.finished)
            return;
        Car& car = cars_[static_cast<std::size_t>(placing.result.car)];
        if (car.placeFinal)
            continue;
        // A car still in the race finishes at its next crossing with one lap
        // more than it has now: then it ranks above this car. The places
        // above a car are settled before its own.
        const std::int32_t laps = placing.result.laps;
        // A finished car with 9 laps waits for one still driving with 9, which would finish with
        // 10; one with 8 would reach 9 but arrive later.
        if (!over_ && std::any_of(cars_.begin(), cars_.end(), [laps](const Car& other) {
                return other.crossed && !other.finished && other.latest.laps >= laps;
            }))
            return;
        car.placeFinal = true;
        news.finals.push_back({placing.result.car, placing.place, {}});
    }
}

RaceNews Race::tick(Millis now, bool linkUp) {
    RaceNews news;
    if (!rule_.on() || over_)
        return news;
    if (start_)
        endBy_ = now + *remaining(now);
    // Silence while the link is down proves nothing, so the quiet time is counted only from when
    // it is up again.
    if (!linkUp)
        quietSince_ = now;
    if (winner_) {
        over_ = now - quietSince_ >= QuietEnd;
        if (over_)
            settle(news);
        return news;
    }
    // lastLapSaid_ is shared with passage, so the last lap is announced once, whichever of the two
    // sees it first.
    if (rule_.minutes > 0 && start_ && !lastLapSaid_ && remaining(now) == 0) {
        lastLapSaid_ = true;
        news.lastLap = true;
    }
    return news;
}

// Needs a winner: before there is one the call changes nothing and the race goes on.
RaceNews Race::close() {
    RaceNews news;
    if (!rule_.on() || over_ || !winner_)
        return news;
    over_ = true;
    settle(news);
    return news;
}

RacePhase Race::phase() const {
    if (!rule_.on())
        return RacePhase::Practice;
    if (over_)
        return RacePhase::Over;
    if (winner_)
        return RacePhase::Finishing;
    return lastLapSaid_ ? RacePhase::LastLap : RacePhase::Running;
}

int Race::leaderLap() const {
    const int lap = mostLaps() + 1;
    // After the winner's last lap the count would read 11 of 10; min keeps it at 10.
    return rule_.laps > 0 ? std::min(lap, rule_.laps) : lap;
}

// start_ must be set. Elapsed time is the unit's time up to the latest crossing plus the caller's
// time since: of 300000 ms, with a crossing at 120000 and 3000 ms since, 177000 remain.
Race::Millis Race::estimate(Millis now) const {
    const Millis limit = rule_.minutes * MinuteMs;
    const Millis elapsed = Millis{lapDifference(latestUnitTime_, *start_)} + (now - latestAt_);
    return std::clamp<Millis>(limit - elapsed, 0, limit);
}

std::optional<Race::Millis> Race::remaining(Millis now) const {
    if (rule_.minutes <= 0)
        return std::nullopt;
    if (!start_)
        return rule_.minutes * MinuteMs;
    const Millis estimated = estimate(now);
    // The stored end can only lower the result, so the countdown does not jump up: 5000 ms to
    // endBy_ and an estimate of 7000 give 5000.
    return endBy_ ? std::clamp<Millis>(*endBy_ - now, 0, estimated) : estimated;
}

std::optional<int> Race::winner() const {
    return winner_;
}

bool Race::finished(int car) const {
    return isTableCar(car) && cars_[static_cast<std::size_t>(car)].finished;
}

// Cars still driving come after the finished ones even with more laps, and their places are final
// only once the race is over.
std::vector<Placing> Race::classification() const {
    std::vector<const Car*> finished;
    std::vector<CarResult> others;
    for (const Car& car : cars_) {
        if (car.finished)
            finished.push_back(&car);
        else if (car.crossed)
            others.push_back(car.latest);
    }
    // More laps first; on equal laps the one that arrived first. No time of
    // the unit's decides here: a clock that went back would put a later
    // finish first.
    std::sort(finished.begin(), finished.end(), [](const Car* a, const Car* b) {
        if (a->atFinish.laps != b->atFinish.laps)
            return a->atFinish.laps > b->atFinish.laps;
        return a->order < b->order;
    });
    std::vector<Placing> placings;
    for (const Car* car : finished)
        placings.push_back({int(placings.size()) + 1, car->atFinish, true, car->placeFinal});
    for (const StandingsRow& row : standingsOf(others).rows)
        placings.push_back({int(placings.size()) + 1, row.result, false, over_});
    return placings;
}

// Final placings keep their place and order; the rest follow by the laps they would finish with
// and get place 0. A finished car with 9 laps goes below one driving with 9, but above one driving
// with 8.
std::vector<Placing> shownPlacings(const std::vector<Placing>& classification) {
    std::vector<Placing> shown;
    std::vector<Placing> open;
    for (const Placing& placing : classification)
        (placing.final ? shown : open).push_back(placing);
    // A car still in the race finishes with one lap more than it has; on
    // equal laps a car that has finished arrived first.
    const auto finishLaps = [](const Placing& p) {
        return std::int64_t{p.result.laps} + (p.finished ? 0 : 1);
    };
    std::stable_sort(open.begin(), open.end(), [&](const Placing& a, const Placing& b) {
        if (finishLaps(a) != finishLaps(b))
            return finishLaps(a) > finishLaps(b);
        return a.finished && !b.finished;
    });
    for (Placing& placing : open) {
        placing.place = 0;
        shown.push_back(placing);
    }
    return shown;
}

std::vector<Placing> classificationOf(const std::vector<CarResult>& finished,
                                      const std::vector<CarResult>& others, std::int32_t origin) {
    std::vector<CarResult> placed = finished;
    // There is no order of arrival here, so equal laps are decided by the latest passage measured
    // from origin, and full ties keep the order given.
    std::stable_sort(
        placed.begin(), placed.end(), [origin](const CarResult& a, const CarResult& b) {
            if (a.laps != b.laps)
                return a.laps > b.laps;
            return lapDifference(a.latestPassage, origin) < lapDifference(b.latestPassage, origin);
        });
    std::vector<Placing> placings;
    for (const CarResult& result : placed)
        placings.push_back({int(placings.size()) + 1, result, true});
    for (const StandingsRow& row : standingsOf(others).rows)
        placings.push_back({int(placings.size()) + 1, row.result, false});
    return placings;
}

std::string minutesText(Race::Millis milliseconds) {
    // Rounds up to whole seconds, so 0:00 appears only when nothing is left: 59001 ms becomes 60 s
    // and reads 1:00.
    const Race::Millis seconds = (std::max<Race::Millis>(milliseconds, 0) + 999) / 1000;
    const Race::Millis rest = seconds % 60;
    return std::to_string(seconds / 60) + (rest < 10 ? ":0" : ":") + std::to_string(rest);
}

std::string raceLine(const Race& race, Race::Millis now) {
    switch (race.phase()) {
    case RacePhase::Practice:
        return {};
    case RacePhase::Running:
        if (race.rule().laps > 0)
            return "Runde " + std::to_string(race.leaderLap()) + " von " +
                   std::to_string(race.rule().laps);
        return "noch " + minutesText(race.remaining(now).value_or(0));
    case RacePhase::LastLap:
        return LastLapWords;
    case RacePhase::Finishing:
        return "Zieleinlauf";
    case RacePhase::Over:
        return "Rennen beendet";
    }
    return {};
}

std::string finishWords(const std::string& spokenName, int place) {
    if (place == 1)
        return spokenName + " gewinnt";
    return spokenName + ", Platz " + std::to_string(place);
}

std::string resultWords(std::vector<FinalPlace> places) {
    static constexpr const char* Ordinals[] = {"Erster", "Zweiter", "Dritter"};
    std::stable_sort(places.begin(), places.end(),
                     [](const FinalPlace& a, const FinalPlace& b) { return a.place < b.place; });
    std::string words = "Rennen beendet";
    const char* separator = ": ";
    for (const FinalPlace& final : places) {
        if (final.place < 1 || final.place > int(std::size(Ordinals)))
            continue;
        words += separator;
        words += Ordinals[final.place - 1];
        words += ' ' + final.driver;
        // Only the first name follows the colon; with no place from 1 to 3 the text stays "Rennen
        // beendet".
        separator = ", ";
    }
    return words;
}

} // namespace timing
