#include "scoreboard/ScoreboardView.h"

#include "scoreboard/server/ScoreboardServer.h"
#include "timing/standings.h"

namespace scoreboard {

ScoreboardView::ScoreboardView(std::string decimalSeparator, const Limits& limits,
                               const timing::Race& race, Shown shown)
    : decimalSeparator_(std::move(decimalSeparator)), server_(std::make_unique<Server>(limits)),
      shown_(std::move(shown)), race_(race) {}

ScoreboardView::~ScoreboardView() = default;

void ScoreboardView::lap(const timing::LapEvent& passage) {
    if (!timing::isTableCar(passage.car))
        return;
    // A time race whose finish came on the unit's clock before the owner's
    // estimate of the time ran out: its last lap is shown all the same, in
    // a state of its own before the finish.
    if (passage.race.lastLap && passage.race.finished) {
        lastLapShown_ = true;
        publish();
        lastLapShown_ = false;
    }
    race_ = passage.raceNow;
    // After its finish a car's laps are no laps of the race: no best, no
    // fastest lap, no point of the chart.
    if (passage.afterFinish)
        return;
    results_[std::size_t(passage.car)] = passage.result;
    // A passage that made no lap is no lap of the chart: the next lap is
    // timed from it.
    if (passage.counted)
        chart_.passage(passage.car, passage.lapCount, passage.lap);
    if (records_)
        recordNews_.lap(passage, *records_);
    publish();
}

void ScoreboardView::reset(const timing::ResetEvent& reset) {
    // The race that ended stays on the page until the next race's first
    // lap is complete; a race without a winner leaves the previous result.
    if (const std::optional<int> winner = reset.ended.winner())
        lastRace_ = LastRace{shownNames_[std::size_t(*winner)],
                             placesOf(reset.ended.classification(), true)};
    started_ = true;
    for (int car = timing::FirstCar; car <= timing::LastCar; ++car)
        results_[std::size_t(car)] = timing::CarResult{car};
    chart_.reset();
    race_ = reset.raceNow;
    publish();
}

void ScoreboardView::struck(const timing::StrikeEvent& struck) {
    if (!timing::isTableCar(struck.car))
        return;
    race_ = struck.raceNow;
    // A lap after the finish was never the race's: results and chart stand.
    if (!struck.afterFinish) {
        results_[std::size_t(struck.car)] = struck.result;
        chart_.strike(struck.car, struck.lapCount, struck.lastLap, struck.latest);
    }
    recordNews_.struck(struck.car, struck.unitTime);
    publish();
}

void ScoreboardView::tick(const timing::TickEvent& tick) {
    race_ = tick.raceNow;
    if (tick.phaseChanged || eveningMoved(tick.at))
        publish();
}

void ScoreboardView::followEvening(const timing::RaceControl* control) {
    evening_ = control;
    eveningShown_.clear();
    publish();
}

bool ScoreboardView::eveningMoved(std::int64_t now) {
    if (!evening_)
        return false;
    // Cheap enough for every tick: counts and states, no classification.
    const timing::RaceControl& c = *evening_;
    const std::vector<long long> marks{
        c.struckLaps(),
        static_cast<long long>(c.programme().current()),
        static_cast<long long>(c.programme().state()),
        c.lightsOn(now),
        c.yellow() ? 1 : 0,
        static_cast<long long>(c.race().phase()),
        static_cast<long long>(c.log().penalties.size()),
        static_cast<long long>(c.log().jumpStarts.size()),
        static_cast<long long>(c.log().passages.size()),
        static_cast<long long>(c.ended().size()),
    };
    if (marks == eveningShown_)
        return false;
    eveningShown_ = marks;
    return true;
}

std::vector<RacePlace> ScoreboardView::placesOf(const std::vector<timing::Placing>& placings,
                                                bool all) const {
    std::vector<RacePlace> places;
    for (const timing::Placing& p : placings)
        if (all || p.finished)
            places.push_back(
                {p.place, p.result.car, shownNames_[std::size_t(p.result.car)], p.finished});
    return places;
}

void ScoreboardView::showRace(Snapshot& snapshot, std::int64_t now) const {
    if (lastRace_)
        snapshot.lastRace = lastRace_;
    if (!race_.rule().on())
        return;
    RaceView view;
    view.line = lastLapShown_ ? QString::fromUtf8(timing::LastLapWords)
                              : QString::fromStdString(timing::raceLine(race_, now));
    // The clock runs from the first crossing; until then the page stands.
    if (race_.rule().minutes > 0 && race_.phase() == timing::RacePhase::Running &&
        race_.leaderLap() > 0 && !lastLapShown_)
        view.remainingMs = race_.remaining(now);
    view.over = race_.phase() == timing::RacePhase::Over;
    if (const std::optional<int> winner = race_.winner()) {
        view.winner = shownNames_[std::size_t(*winner)];
        // From the winner on the table is the race's result: finished cars
        // as they finished, frozen, then the others; a place only once it
        // is final.
        const std::vector<timing::Placing> placings = timing::shownPlacings(race_.classification());
        view.places = placesOf(placings, view.over);
        std::vector<timing::StandingsRow> rows;
        for (const timing::Placing& p : placings) {
            timing::StandingsRow row{p.place, p.result, std::nullopt};
            if (!rows.empty())
                row.gap = timing::gapBehind(rows.front().result, p.result);
            rows.push_back(row);
        }
        snapshot.standings.rows = std::move(rows);
    }
    snapshot.race = std::move(view);
}

bool ScoreboardView::betweenSessions() const {
    if (race_.phase() == timing::RacePhase::Over)
        return true;
    for (int n = timing::FirstCar; n <= timing::LastCar; ++n)
        if (results_[std::size_t(n)].laps >= 1)
            return false;
    return true;
}

void ScoreboardView::publish() {
    const WindowShown shown = shown_();
    Snapshot snapshot;
    if (started_)
        snapshot.standings = timing::standingsOf(
            std::vector<timing::CarResult>(results_.begin() + 1, results_.end()));
    snapshot.drivers = shown.names;
    shownNames_ = shown.names;
    // The previous race's box goes once the new race's first lap is done.
    for (int n = timing::FirstCar; n <= timing::LastCar && lastRace_; ++n)
        if (results_[std::size_t(n)].laps >= 1)
            lastRace_.reset();
    showRace(snapshot, shown.now);
    for (int n = timing::FirstCar; n <= timing::LastCar; ++n)
        snapshot.lapTimes[std::size_t(n)] = chart_.charted(n);
    if (records_)
        snapshot.records = recordNews_.shown(*records_, shown.now, betweenSessions());
    snapshot.link = shown.link;
    snapshot.linkLost = shown.linkLost;
    snapshot.banner = shown.banner;
    snapshot.decimalSeparator = decimalSeparator_;
    if (evening_) {
        timing::DriverNames names;
        for (int n = timing::FirstCar; n <= timing::LastCar; ++n)
            names[std::size_t(n)] = shown.names[std::size_t(n)].toStdString();
        snapshot.evening = timing::sessionBoard(*evening_, shown.now, names, decimalSeparator_);
        eveningMoved(shown.now);
    }
    snapshot.version = ++version_;
    server_->publish(stateJson(snapshot));
}

} // namespace scoreboard
