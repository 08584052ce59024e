/*
 * Turns what happens in a session into the German phrases to speak. begin() clears everything for
 * a new session; lap() then keeps a record for each car, from which it works out the lead and
 * tick() finds cars that have stopped. over() and aborted() set ended_, after which lap() and
 * tick() say nothing until the next begin().
 */
#include "timing/race_calls.h"

#include "timing/standings.h"

#include <algorithm>

namespace timing {

namespace {

constexpr const char* Ordinals[] = {"Erster", "Zweiter", "Dritter"};

std::string endedWords(SessionKind kind) {
    switch (kind) {
    case SessionKind::Training:
        return "Training";
    case SessionKind::Qualifying:
        return "Qualifying";
    case SessionKind::Race:
        return "Rennen";
    }
    return {};
}

} // namespace

void RaceCalls::begin(const Session& session) {
    *this = RaceCalls();
    // Has to follow the reset, which would blank the session too.
    session_ = session;
}

RaceCalls::Calls RaceCalls::lights(const StartLights::Step& step) const {
    Calls calls;
    if (step.achtung)
        calls.emplace_back(AttentionWords);
    if (step.out)
        calls.emplace_back(GoWords);
    return calls;
}

RaceCalls::Calls RaceCalls::yellow(bool out) const {
    return {out ? "Gelbe Flagge" : "Strecke frei"};
}

// A finished car still counts here, with the record of its finish, because lap() no longer updates
// it.
std::optional<int> RaceCalls::leader() const {
    std::vector<CarResult> results;
    for (int n = FirstCar; n <= LastCar; ++n) {
        const Car& car = cars_[std::size_t(n)];
        if (car.crossed)
            results.push_back(CarResult{n, car.laps, car.unitTime, 0, 0, false});
    }
    const Standings standings = standingsOf(results);
    if (standings.rows.empty())
        return std::nullopt;
    return standings.rows.front().result.car;
}

std::optional<RaceCalls::Millis> RaceCalls::usualLap(const Car& car) const {
    if (car.laps_.size() < 2)
        return std::nullopt;
    std::vector<std::int32_t> laps(car.laps_.begin(), car.laps_.end());
    // The median keeps one slow lap from stretching the usual one; an even count takes the upper
    // middle: 7000, 7100, 7200 and 15000 give index 2, so 7200.
    std::nth_element(laps.begin(), laps.begin() + std::ptrdiff_t(laps.size() / 2), laps.end());
    return laps[laps.size() / 2];
}

RaceCalls::Calls RaceCalls::lap(const LapEvent& e) {
    Calls calls;
    if (!isTableCar(e.car) || ended_)
        return calls;
    // Comes before the counted check, so a jump start is called even when the crossing is not
    // counted.
    if (e.jumpStart)
        calls.push_back("Frühstart Auto " + std::to_string(e.car));
    Car& car = cars_[std::size_t(e.car)];
    if (car.finished || !e.counted)
        return calls;
    car.crossed = true;
    car.laps = e.lapCount;
    car.unitTime = e.unitTime;
    car.at = e.at;
    car.driver = e.driver;
    car.saidStopped = false;
    if (e.completesLap() && e.lap > 0) {
        car.laps_.push_back(e.lap);
        if (car.laps_.size() > UsualOf)
            car.laps_.pop_front();
    }
    if (e.race.finished) {
        // Marked before the leader is compared below, so the winner's own finishing crossing
        // already silences the new-leader call.
        car.finished = true;
        anyFinished_ = true;
    }

    if (session_.kind == SessionKind::Race) {
        const std::optional<int> now = leader();
        // A new leader is news until the winner is in. A first crossing
        // never takes the lead: on no laps the earlier crossing leads.
        if (now && leader_ && *now != *leader_ && !anyFinished_)
            calls.push_back("Neuer Führender: " + cars_[std::size_t(*now)].driver);
        leader_ = now;
        // Said when the leader itself crosses: in a race of 20 laps, at its count of 15. A race of
        // five laps or fewer never gets the call.
        if (session_.laps > LapsToGoCall && !lapsToGoSaid_ && now == e.car &&
            e.lapCount == session_.laps - LapsToGoCall) {
            lapsToGoSaid_ = true;
            calls.emplace_back("noch fünf Runden");
        }
    } else if (e.newBestLap()) {
        // A fastest lap is news when it beats an earlier one.
        if (fastest_ && e.bestLap < *fastest_)
            calls.push_back("Neue Bestzeit: " + e.driver);
        // The session's first best lap only sets the mark, silently; an equal time neither speaks
        // nor changes it.
        if (!fastest_ || e.bestLap < *fastest_)
            fastest_ = e.bestLap;
    }
    return calls;
}

RaceCalls::Calls RaceCalls::tick(const TickEvent& e) {
    Calls calls;
    if (ended_)
        return calls;
    // A one-minute session is left out, as it would start inside its last minute. Stands before
    // the link check, so a lost link does not hold the call back.
    if (e.remaining && session_.minutes > 1 && !minuteSaid_ && *e.remaining <= MinuteToGoCall &&
        *e.remaining > 0) {
        minuteSaid_ = true;
        calls.emplace_back("noch eine Minute");
    }
    if (!e.linkUp)
        return calls;
    for (int n = FirstCar; n <= LastCar; ++n) {
        Car& car = cars_[std::size_t(n)];
        const std::optional<Millis> usual = usualLap(car);
        // With a usual lap of 8000, a car is overdue from 24000 after its last crossing, and
        // another car must have crossed less than 16000 ago. If none has, saidStopped stays false
        // and a later tick can still make the call.
        if (!car.crossed || car.finished || car.saidStopped || !usual ||
            e.at - car.at < OverdueLaps * *usual)
            continue;
        const bool othersDrive = std::any_of(cars_.begin(), cars_.end(), [&](const Car& other) {
            return &other != &car && other.crossed && e.at - other.at < 2 * *usual;
        });
        if (othersDrive) {
            car.saidStopped = true;
            calls.push_back("Auto " + std::to_string(n) + " steht");
        }
    }
    return calls;
}

RaceCalls::Calls RaceCalls::over(const std::vector<std::string>& classified) {
    ended_ = true;
    std::string words = endedWords(session_.kind) + " beendet";
    if (session_.kind == SessionKind::Race) {
        for (std::size_t i = 0; i < std::min(classified.size(), std::size(Ordinals)); ++i)
            words += std::string(i == 0 ? ": " : ", ") + Ordinals[i] + " " + classified[i];
    } else if (session_.kind == SessionKind::Qualifying && !classified.empty()) {
        words += ", Pole: " + classified.front();
    }
    return {words};
}

RaceCalls::Calls RaceCalls::aborted() {
    ended_ = true;
    return {endedWords(session_.kind) + " abgebrochen"};
}

} // namespace timing
