/*
 * Moves an evening through its list of sessions as a small state machine. A session normally goes
 * from Waiting through Countdown and Running to Finished or Aborted; start, next and restore can
 * change which one is current. Operations that can be refused return the reason as text and then
 * change nothing, an empty string meaning success. Beside the state, finished_ marks completed
 * sessions for gridFrom.
 */
#include "timing/programme.h"

namespace timing {

namespace {

std::string amount(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

std::string sessionText(const Session& session) {
    std::string text;
    switch (session.kind) {
    case SessionKind::Training:
        text = "Training";
        break;
    case SessionKind::Qualifying:
        text = "Qualifying";
        break;
    case SessionKind::Race:
        text = "Rennen";
        break;
    }
    if (session.kind == SessionKind::Race && session.laps > 0)
        return text + " " + amount(session.laps, "Runde", "Runden");
    if (session.minutes > 0)
        return text + " " + amount(session.minutes, "Minute", "Minuten");
    return text;
}

Programme::Programme(std::vector<Session> sessions) : sessions_(std::move(sessions)) {
    // session() indexes the list unchecked, so it must hold at least one entry.
    if (sessions_.empty())
        sessions_.push_back(Session{});
    finished_.assign(sessions_.size(), false);
}

Programme Programme::oneSession(const RaceRule& rule) {
    if (!rule.on())
        return Programme();
    // Laps win over minutes: a rule with both becomes a race of laps only.
    return Programme({Session{SessionKind::Race, rule.laps, rule.laps > 0 ? 0 : rule.minutes, 0}});
}

std::string Programme::start() {
    if (live())
        return "es läuft schon " + sessionText(session());
    // Only a finished session is left behind; an aborted or waiting one is started in place.
    if (state_ == SessionState::Finished && current_ + 1 < count())
        ++current_;
    state_ = SessionState::Countdown;
    return {};
}

void Programme::lightsOut() {
    if (state_ == SessionState::Countdown)
        state_ = SessionState::Running;
}

void Programme::finish() {
    if (!live())
        return;
    state_ = SessionState::Finished;
    finished_[std::size_t(current_)] = true;
}

// Works from any state and leaves finished_ as it is.
void Programme::restart() {
    state_ = SessionState::Running;
}

std::string Programme::abort() {
    if (!live())
        return "es läuft kein Lauf";
    state_ = SessionState::Aborted;
    return {};
}

std::string Programme::next() {
    if (live())
        return "erst abbrechen: es läuft " + sessionText(session());
    if (current_ + 1 >= count())
        return "kein weiterer Lauf im Programm";
    // finished_ is not touched, so a qualifying passed over without ever finishing gives no grid.
    ++current_;
    state_ = SessionState::Waiting;
    return {};
}

std::optional<int> Programme::gridFrom() const {
    if (session().kind != SessionKind::Race)
        return std::nullopt;
    for (int i = current_ - 1; i >= 0; --i)
        if (sessions_[std::size_t(i)].kind == SessionKind::Qualifying && finished_[std::size_t(i)])
            return i;
    return std::nullopt;
}

void Programme::restore(int current, SessionState state) {
    // Position and state fall back together, since the state belongs to the session it was saved
    // with.
    if (current < 0 || current >= count()) {
        current = 0;
        state = SessionState::Waiting;
    }
    current_ = current;
    state_ = state == SessionState::Countdown || state == SessionState::Running
                 ? SessionState::Aborted
                 : state;
    // The evening went through the sessions before the current one.
    for (int i = 0; i < count(); ++i)
        finished_[std::size_t(i)] =
            i < current_ || (i == current_ && state_ == SessionState::Finished);
}

} // namespace timing
