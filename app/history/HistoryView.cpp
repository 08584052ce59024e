#include "history/HistoryView.h"

#include "history/HistoryQueries.h"

#include "timing/race_time.h"
#include "timing/standings.h"

#include <ctime>

namespace history {

std::string historyStatusLine(const std::string& line) {
    return "Rekorde: " + line;
}

HistoryView::HistoryView(const HistorySettings& settings, Report report, WallClock wallClock)
    : wallClock_(std::move(wallClock)), rule_(settings.rule),
      kind_(settings.rule.on() ? timing::SessionKind::Race : timing::SessionKind::Training),
      ruleText_(timing::sessionRuleText(settings.rule)) {
    if (settings.folder.empty())
        return; // without the race record, no database
    thread_ = std::make_unique<HistoryThread>(
        settings.folder, settings.track.empty() ? std::string(DefaultTrack) : settings.track,
        std::move(report),
        [this](std::vector<timing::LapMark> bests, int asked) { figures(bests, asked); });
}

void HistoryView::figures(const std::vector<timing::LapMark>& bests, int asked) {
    if (asked == 0) {
        records_.load(bests);
        loaded_ = true;
    } else {
        // Only the latest strike's answer holds every lap before it; what
        // came since is taken in again.
        if (!refiguring_ || asked != strikes_)
            return;
        records_.reload(bests);
        records_.load(sinceStrike_);
        sinceStrike_.clear();
        refiguring_ = false;
    }
    if (whenLoaded_)
        whenLoaded_();
}

HistoryView::~HistoryView() = default;

void HistoryView::setSession(timing::SessionKind kind, const std::string& rule) {
    kind_ = kind;
    ruleText_ = rule;
}

timing::LocalTime HistoryView::localTime() const {
    const auto at = wallClock_();
    const auto sinceEpoch = at.time_since_epoch();
    const std::int64_t ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count();
    const std::int64_t minute = ms >= 0 ? ms / 60000 : (ms - 59999) / 60000;
    // Local time moves by whole minutes against the epoch's (every zone's
    // offset and each change of it is), so within one minute of the epoch
    // only the seconds move: the calendar is asked once a minute, not for
    // every passage.
    if (minute != minute_.number) {
        const std::time_t seconds = std::time_t(minute * 60);
        std::tm tm{};
#if defined(_WIN32)
        ::localtime_s(&tm, &seconds);
#else
        ::localtime_r(&seconds, &tm);
#endif
        minute_.number = minute;
        minute_.start = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, 0, 0};
    }
    timing::LocalTime local = minute_.start;
    const std::int64_t within = ms - minute * 60000;
    local.second = int(within / 1000);
    local.millisecond = int(within % 1000);
    return local;
}

std::string HistoryView::now() const {
    return timing::isoLocalTime(localTime());
}

void HistoryView::lap(const timing::LapEvent& event) {
    // What the race record leaves out, the database leaves out too: a
    // passage that does not count.
    if (!thread_ || !timing::isTableCar(event.car))
        return;
    CarSeen& car = cars_[std::size_t(event.car)];
    // The news is the latest passage's: one that completes no lap has none.
    car.news.reset();
    // Nor one between the sessions of a programme, which belongs to none.
    if (!event.counted || event.outsideSession)
        return;
    const timing::LocalTime at = localTime();
    if (!sessionOpen_) {
        if (sessions_ == 0 || sessionStarted_.empty()) {
            ++sessions_;
            sessionStarted_ = timing::isoLocalTime(at);
        }
        sessionOpen_ = true;
        evening_ = timing::eveningOf(at);
        thread_->add(SessionStart{sessions_, kindName(kind_), ruleText_, sessionStarted_,
                                  timing::isoDate(evening_),
                                  timing::sessionKey(evening_, event.car, event.unitTime)});
    }
    car.driver = event.driver;
    car.latest = event.result;
    if (!raceStart_)
        raceStart_ = event.unitTime;
    Passage passage{sessions_,
                    event.car,
                    event.driver,
                    event.lapCount,
                    std::nullopt,
                    event.unitTime,
                    timing::isoLocalTime(at)};
    if (event.completesLap()) {
        passage.lap = event.lap;
        car.news = records_.lap(event.driver, event.lap, evening_);
        if (refiguring_)
            sinceStrike_.push_back({event.driver, event.lap, evening_});
    }
    thread_->add(std::move(passage));
}

void HistoryView::reset(const timing::ResetEvent& event) {
    if (!thread_)
        return;
    endSession(event.ended);
    // A session of the race director's programme is kept by its own kind
    // and rule.
    if (event.session)
        setSession(*event.session, timing::sessionRuleText(event.raceNow.rule()));
    // The next session starts at this reset; it is written with its first
    // passage, as its race file is made.
    ++sessions_;
    sessionStarted_ = now();
}

void HistoryView::struck(const timing::StrikeEvent& event) {
    // A strike comes for a passage of the session that runs (a reset
    // clears what the run can take back); none was written before it.
    if (!thread_ || !sessionOpen_ || !timing::isTableCar(event.car))
        return;
    CarSeen& car = cars_[std::size_t(event.car)];
    // The ghost's news goes with it; the car's result is the table's now,
    // as the session's classification is to count it.
    car.news.reset();
    car.latest = event.result;
    int asked = 0;
    // Without the figures of the file there is nothing to read again.
    if (loaded_) {
        asked = ++strikes_;
        refiguring_ = true;
        sinceStrike_.clear();
    }
    thread_->add(Strike{sessions_, event.car, event.unitTime, asked});
}

void HistoryView::closing(const timing::Race& current) {
    if (!thread_)
        return;
    endSession(current);
    thread_->finish();
}

std::vector<timing::Placing> HistoryView::placingsOf(const timing::Race& race) const {
    if (race.rule().on())
        return race.classification();
    // Open practice ends with the standings, as its race file is reported.
    std::vector<timing::CarResult> results;
    for (const CarSeen& car : cars_)
        if (car.latest)
            results.push_back(*car.latest);
    std::vector<timing::Placing> placings;
    for (const timing::StandingsRow& row : timing::standingsOf(results).rows)
        placings.push_back({row.place, row.result, false});
    return placings;
}

void HistoryView::endSession(const timing::Race& race) {
    if (sessionOpen_) {
        const std::vector<timing::Placing> placings = placingsOf(race);
        SessionEnd end{sessions_, now(), timing::sessionAborted(race), {}};
        for (const timing::Placing& placing : placings) {
            const int number = placing.result.car;
            if (!timing::isTableCar(number))
                continue;
            const CarSeen& car = cars_[std::size_t(number)];
            ClassifiedRow row;
            row.place = placing.place;
            row.car = number;
            row.driver = car.driver;
            row.laps = std::max(0, placing.result.laps);
            // The report's rule for the race file of the same passages.
            if (raceStart_ && placing.result.laps > 0)
                row.totalTime = timing::raceTimeSince(*raceStart_, placing.result.latestPassage);
            if (placing.result.hasBestLap)
                row.bestLap = placing.result.bestLap;
            row.finished = placing.finished;
            end.rows.push_back(std::move(row));
        }
        thread_->add(std::move(end));
    }
    sessionOpen_ = false;
    raceStart_.reset();
    cars_ = {};
}

std::optional<timing::RecordNews> HistoryView::newsOf(int car) const {
    if (!timing::isTableCar(car))
        return std::nullopt;
    return cars_[std::size_t(car)].news;
}

bool HistoryView::caughtUp(std::chrono::milliseconds limit) {
    return !thread_ || thread_->caughtUp(limit);
}

} // namespace history
