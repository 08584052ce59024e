/*
 * Takes the sessions of a programme through their life: begin() opens a fresh log, passage() and
 * tick() drive it, and end() copies it with its classification into ended_. Two races run side by
 * side on the same passages: race_ also gets the ticks and decides when the session is over, while
 * replayRace_ gets none and feeds the classification. What happens on the way is queued as marks
 * until takeMarks() collects them.
 */
#include "timing/race_control.h"

#include <algorithm>

namespace timing {

std::string startRefusal(StartLink link) {
    switch (link) {
    case StartLink::Up:
        return {};
    case StartLink::NotConnected:
        return "Start nicht möglich: keine Verbindung zur Bahn";
    case StartLink::Lost:
        return "Start nicht möglich: die Verbindung zur Bahn ist unterbrochen";
    case StartLink::Paused:
        return "Start nicht möglich: die Bahn ist angehalten (Timer 0/1)";
    }
    return {};
}

// The races read programme_, not the parameter, which has been moved from by then; this relies on
// programme_ being declared before them.
RaceControl::RaceControl(Programme programme)
    : programme_(std::move(programme)), race_(programme_.session().rule()),
      replayRace_(programme_.session().rule()) {
    log_.session = programme_.session();
}

std::vector<int> RaceControl::gridNow() const {
    if (!programme_.gridFrom())
        return {};
    // Searches backwards, so the latest qualifying that was not broken off sets the grid. The
    // index serves both vectors, which must stay the same length.
    for (std::size_t i = ended_.size(); i-- > 0;)
        if (ended_[i].session.kind == SessionKind::Qualifying && !ended_[i].aborted)
            return gridOf(endedClassified_[i]);
    return {};
}

void RaceControl::restoreEnded(std::vector<SessionLog> logs) {
    ended_ = std::move(logs);
    endedClassified_.clear();
    for (const SessionLog& log : ended_)
        endedClassified_.push_back(classify(log));
}

// logEnded_ holds from end() until the next begin(); only then is the last entry of ended_ a copy
// of log_, which a late penalty or struck lap must refresh.
void RaceControl::keepEndedUpToDate() {
    if (!logEnded_ || ended_.empty())
        return;
    ended_.back() = log_;
    endedClassified_.back() = classification();
}

void RaceControl::begin(bool withLights, Millis now) {
    log_ = SessionLog{};
    // The session goes in first, as both races take their rule from it. Ended sessions and marks
    // not yet collected survive a begin.
    log_.session = programme_.session();
    log_.grid = gridNow();
    race_ = Race(log_.session.rule());
    runs_ = Replayed{};
    replayRace_ = Race(log_.session.rule());
    replayed_ = Replayed{};
    struckLaps_ = 0;
    logEnded_ = false;
    yellow_ = false;
    if (withLights)
        lights_.begin(now);
    else
        lights_.clear();
    SessionMark session = SessionMark::of(SessionMark::Kind::Session);
    session.session = log_.session;
    mark(session);
    if (!log_.grid.empty()) {
        SessionMark grid = SessionMark::of(SessionMark::Kind::Grid);
        grid.grid = log_.grid;
        mark(grid);
    }
}

void RaceControl::end(bool aborted) {
    // Set before log_ is copied below, since gridNow() reads the flag from the copy. An aborted
    // session does not call finish(): abort() has already told the programme.
    log_.aborted = aborted;
    if (aborted)
        mark(SessionMark::of(SessionMark::Kind::Aborted));
    else
        programme_.finish();
    lights_.clear();
    ended_.push_back(log_);
    endedClassified_.push_back(classification());
    logEnded_ = true;
}

void RaceControl::mark(SessionMark mark) {
    marks_.push_back(std::move(mark));
    // Drops the oldest mark once more than MaxMarks wait, so an uncollected queue can not grow
    // without end.
    if (marks_.size() > MaxMarks)
        marks_.pop_front();
}

std::vector<SessionMark> RaceControl::takeMarks() {
    std::vector<SessionMark> taken(std::make_move_iterator(marks_.begin()),
                                   std::make_move_iterator(marks_.end()));
    marks_.clear();
    return taken;
}

std::string RaceControl::start(Millis now, StartLink link) {
    // The link is checked before the programme is asked, so a refusal for the link leaves the
    // programme as it was.
    if (link != StartLink::Up)
        return startRefusal(link);
    if (std::string refused = programme_.start(); !refused.empty())
        return refused;
    begin(true, now);
    return {};
}

std::string RaceControl::abort() {
    // Open training has no end of its own: ending it is its ordinary end.
    const Session& session = programme_.session();
    // Goes through end(false), so the log is not marked as aborted; a timed training falls through
    // and is broken off.
    if (programme_.live() && session.kind == SessionKind::Training && session.minutes == 0) {
        end(false);
        return {};
    }
    if (std::string refused = programme_.abort(); !refused.empty())
        return refused;
    end(true);
    return {};
}

std::string RaceControl::next() {
    return programme_.next();
}

void RaceControl::restart() {
    programme_.restart();
    // The time is used only to begin the lights, so 0 does no harm here.
    begin(false, 0);
}

bool RaceControl::setYellow(bool out) {
    if (yellow_ == out)
        return false;
    yellow_ = out;
    // The flag can change between sessions too, but only a live session gets a mark for it.
    if (programme_.live())
        mark(SessionMark::of(out ? SessionMark::Kind::Yellow : SessionMark::Kind::Clear));
    return true;
}

std::string RaceControl::penalty(int car, PenaltyKind kind, std::string reason) {
    if (!isTableCar(car))
        return "kein Auto " + std::to_string(car);
    if (programme_.state() == SessionState::Waiting)
        return "es läuft kein Lauf";
    // A lap off is allowed in any kind of session, time penalties only in a race.
    if (kind != PenaltyKind::LapOff && log_.session.kind != SessionKind::Race)
        return "Zeitstrafen gibt es nur im Rennen";
    Penalty given{car, kind, std::move(reason)};
    log_.penalties.push_back(given);
    SessionMark penalty = SessionMark::of(SessionMark::Kind::Penalty, car);
    penalty.penalty = std::move(given);
    mark(penalty);
    keepEndedUpToDate();
    return {};
}

std::string RaceControl::strikeLap(int car) {
    std::optional<std::int32_t> struck;
    return strikeLap(car, struck);
}

std::string RaceControl::strikeLap(int car, std::optional<std::int32_t>& struck) {
    // Cleared first, so that a refusal leaves no passage from an earlier call in it.
    struck.reset();
    if (!isTableCar(car))
        return "kein Auto " + std::to_string(car);
    if (programme_.state() == SessionState::Waiting)
        return "es läuft kein Lauf";
    struck = log_.strike(car);
    if (!struck)
        return "Auto " + std::to_string(car) + " hat keine Runde zum Streichen";
    SessionMark strike = SessionMark::of(SessionMark::Kind::Strike, car, struck);
    mark(strike);
    ++struckLaps_;
    // The race as if the ghost had never crossed.
    race_ = Race(log_.session.rule());
    // Race can not take a passage back, so both races are built anew and fed the log without the
    // struck one. Each must be replaced together with its Replayed state.
    runs_ = replay(log_, race_);
    replayRace_ = Race(log_.session.rule());
    replayed_ = replay(log_, replayRace_);
    keepEndedUpToDate();
    return {};
}

RaceControl::PassageNews RaceControl::passage(int car, std::int32_t unitTime, bool counted,
                                              Millis now) {
    PassageNews news;
    if (!programme_.live() || !isTableCar(car))
        return news;
    // A car is named once however often it crosses during the countdown, because jumpStarts
    // remembers it.
    if (lights_.counting(now) &&
        std::find(log_.jumpStarts.begin(), log_.jumpStarts.end(), car) == log_.jumpStarts.end()) {
        news.jumpStart = true;
        log_.jumpStarts.push_back(car);
        mark(SessionMark::of(SessionMark::Kind::JumpStart, car));
        // Five gives the five-second penalty, any other positive value the ten-second one. Outside
        // a race penalty() refuses both, and only the jump start itself stays in the log.
        if (const int seconds = log_.session.jumpStartPenalty; seconds > 0)
            penalty(car, seconds == 5 ? PenaltyKind::FiveSeconds : PenaltyKind::TenSeconds,
                    JumpStartReason);
    }
    if (log_.passages.empty() && lights_.outAt()) {
        // The lights out on the unit's clock, from the first passage: the
        // owner's clock between them is the unit's too.
        const auto before = static_cast<std::uint32_t>(*lights_.outAt() - now);
        log_.start = static_cast<std::int32_t>(static_cast<std::uint32_t>(unitTime) + before);
        race_.startAt(*log_.start);
        replayRace_.startAt(*log_.start);
        mark(SessionMark::of(SessionMark::Kind::Start, 0, log_.start));
    }
    const LoggedPassage& p =
        log_.passages.emplace_back(LoggedPassage{car, unitTime, counted, false, now});
    // Both races get the same logged passage, but only the news of race_ is reported.
    news.race = feed(runs_, log_.start, p, race_);
    feed(replayed_, log_.start, p, replayRace_);
    // Checked last, so the log that end() copies already holds the passage that ended the session.
    if (race_.phase() == RacePhase::Over) {
        end(false);
        news.over = true;
    }
    return news;
}

RaceControl::TickNews RaceControl::tick(Millis now, bool linkUp) {
    TickNews news;
    // The race gets no tick during the countdown, nor in the step in which the lights go out; its
    // first comes with the next poll.
    if (programme_.state() == SessionState::Countdown) {
        news.lights = lights_.step(now);
        if (news.lights.out)
            programme_.lightsOut();
        return news;
    }
    if (programme_.state() != SessionState::Running)
        return news;
    // A session can end here without a passage, when the quiet after the winner runs out.
    // replayRace_ gets no tick, so its state depends on the start and the passages alone.
    news.race = race_.tick(now, linkUp);
    if (race_.phase() == RacePhase::Over) {
        end(false);
        news.over = true;
    }
    return news;
}

std::optional<RaceControl::Millis> RaceControl::remaining(Millis now) const {
    const int minutes = log_.session.rule().minutes;
    if (minutes <= 0)
        return std::nullopt;
    // From the first crossing the race keeps the time; until then it is counted from the lights.
    if (race_.leaderLap() > 0)
        return race_.remaining(now);
    const Millis limit = Millis{minutes} * 60000;
    const std::optional<Millis> out = lights_.outAt();
    // Before the lights go out the clamp keeps the whole time.
    if (!out)
        return limit;
    // For five minutes, with the lights out at 10000 and now at 40000, 300000 - 30000 leaves
    // 270000; the lower bound stops it at 0 if no car ever crosses.
    return std::clamp<Millis>(limit - (now - *out), 0, limit);
}

} // namespace timing
