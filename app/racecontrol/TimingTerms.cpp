/*
 * Translates between the page's values and the timing's, in both directions for sessions and
 * penalties and one way for the state of the evening. eveningOf() ties it together: it reads the
 * race control at one moment and builds a snapshot from the smaller conversions and headLine().
 * Nothing is kept between calls, and the race control is only read.
 */
#include "racecontrol/TimingTerms.h"

#include "timing/programme.h"

namespace racecontrol {

// Laps are copied only for a race; for the other kinds the field keeps the default of
// timing::Session.
timing::Session timingSession(const Session& session) {
    timing::Session s;
    switch (session.kind) {
    case SessionKind::Training:
        s.kind = timing::SessionKind::Training;
        break;
    case SessionKind::Qualifying:
        s.kind = timing::SessionKind::Qualifying;
        break;
    case SessionKind::Race:
        s.kind = timing::SessionKind::Race;
        s.laps = session.laps;
        break;
    }
    // A session ends by laps or by minutes, not both, and laps win: 10 laps with 5 minutes becomes
    // 10 laps and 0 minutes. pageSession() applies the same rule on the way back.
    s.minutes = s.laps > 0 ? 0 : session.minutes;
    return s;
}

Session pageSession(const timing::Session& session) {
    Session s;
    switch (session.kind) {
    case timing::SessionKind::Training:
        s.kind = SessionKind::Training;
        break;
    case timing::SessionKind::Qualifying:
        s.kind = SessionKind::Qualifying;
        break;
    case timing::SessionKind::Race:
        s.kind = SessionKind::Race;
        s.laps = session.laps;
        break;
    }
    s.minutes = s.laps > 0 ? 0 : session.minutes;
    return s;
}

// Order and number stay the same, so an index into one list fits the other.
std::vector<timing::Session> timingSessions(const std::vector<Session>& sessions) {
    std::vector<timing::Session> converted;
    converted.reserve(sessions.size());
    for (const Session& session : sessions)
        converted.push_back(timingSession(session));
    return converted;
}

// The inverse of pagePenalty(); a new kind needs a case in both, or it falls through to LapOff
// after the switch.
timing::PenaltyKind timingPenalty(PenaltyKind kind) {
    switch (kind) {
    case PenaltyKind::PlusFiveSeconds:
        return timing::PenaltyKind::FiveSeconds;
    case PenaltyKind::PlusTenSeconds:
        return timing::PenaltyKind::TenSeconds;
    case PenaltyKind::LapOff:
        return timing::PenaltyKind::LapOff;
    }
    // Reached only by a value outside the enumerators; the function must return something.
    return timing::PenaltyKind::LapOff;
}

PenaltyKind pagePenalty(timing::PenaltyKind kind) {
    switch (kind) {
    case timing::PenaltyKind::FiveSeconds:
        return PenaltyKind::PlusFiveSeconds;
    case timing::PenaltyKind::TenSeconds:
        return PenaltyKind::PlusTenSeconds;
    case timing::PenaltyKind::LapOff:
        return PenaltyKind::LapOff;
    }
    return PenaltyKind::LapOff;
}

// One phase for each state; only Finished changes its name, to Over. A value outside the
// enumerators counts as Waiting.
Evening::Phase phaseOf(timing::SessionState state) {
    switch (state) {
    case timing::SessionState::Waiting:
        return Evening::Phase::Waiting;
    case timing::SessionState::Countdown:
        return Evening::Phase::Countdown;
    case timing::SessionState::Running:
        return Evening::Phase::Running;
    case timing::SessionState::Finished:
        return Evening::Phase::Over;
    case timing::SessionState::Aborted:
        return Evening::Phase::Aborted;
    }
    return Evening::Phase::Waiting;
}

QString headLine(const timing::RaceControl& control, timing::RaceControl::Millis now) {
    const timing::Programme& programme = control.programme();
    // The index counts from zero and the text from one: current() 1 of count() 4 reads "Lauf 2 von
    // 4". The session's text is the timing's own, not the one in lines.
    QString line =
        QStringLiteral("Lauf %1 von %2 · ").arg(programme.current() + 1).arg(programme.count()) +
        QString::fromStdString(timing::sessionText(programme.session()));
    // The time left is added only while the programme is live and remaining() has a value;
    // otherwise the line ends after the session.
    if (programme.live())
        if (const std::optional<timing::RaceControl::Millis> left = control.remaining(now))
            line += QStringLiteral(" · noch ") + QString::fromStdString(timing::minutesText(*left));
    return line;
}

// The caller passes the names in, as they are not taken from the race control. The array has
// LastCar + 1 places so that a car's number is its index. The moment `now` matters only to the
// head line, for the time left.
Evening eveningOf(const timing::RaceControl& control, const std::array<QString, LastCar + 1>& names,
                  timing::RaceControl::Millis now) {
    Evening evening;
    evening.names = names;
    const timing::Programme& programme = control.programme();
    for (const timing::Session& session : programme.sessions())
        evening.programme.push_back(pageSession(session));
    // Stays zero-based here, as an index into evening.programme; headLine() does its own adding of
    // one.
    evening.current = programme.current();
    evening.phase = phaseOf(programme.state());
    evening.yellow = control.yellow();
    // Penalties keep the order of the log.
    for (const timing::Penalty& penalty : control.log().penalties)
        evening.penalties.push_back(Penalty{penalty.car, pagePenalty(penalty.kind),
                                            QString::fromStdString(penalty.reason)});
    evening.line = headLine(control, now);
    return evening;
}

} // namespace racecontrol
