// The programme of an evening: a list of sessions (training, qualifying,
// races) and where the evening stands in it. The race director's page and
// the window move through it only by its operations, each of which either
// takes effect or says why not, so that no view keeps a position of its own.
#pragma once

#include "timing/evening.h"
#include "timing/race.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace timing {

// What a jump start costs in a session: a warning, or seconds on the total.
inline constexpr int JumpStartPenalties[] = {0, 5, 10};

struct Session {
    SessionKind kind = SessionKind::Training;
    int laps = 0;    // a race of laps: 1 to 999
    int minutes = 0; // training: 0 is open; qualifying: 1 to 600; a race of minutes
    // Seconds added to a jump starter's total: 0 (a warning only), 5 or 10.
    int jumpStartPenalty = 0;

    // The rule that ends the session: a race's own; a timed training or a
    // qualifying ends as a time race does, so that the laps under way when
    // the minutes run out still count.
    RaceRule rule() const {
        return kind == SessionKind::Race ? RaceRule{laps, minutes} : RaceRule{0, minutes};
    }
    bool operator==(const Session&) const = default;
};

// "Training", "Training 10 Minuten", "Qualifying 3 Minuten", "Rennen 10 Runden",
// "Rennen 1 Minute": the session as the status log and the board name it.
std::string sessionText(const Session& session);

// Where the current session stands.
enum class SessionState {
    Waiting,   // before its start
    Countdown, // the start lights are on
    Running,
    Finished,
    Aborted, // broken off: "abgebrochen"
};

class Programme {
public:
    // An empty list is an evening of open training.
    explicit Programme(std::vector<Session> sessions = {});
    // The evening "[Race]" alone describes: one race, or open training.
    static Programme oneSession(const RaceRule& rule);

    const std::vector<Session>& sessions() const { return sessions_; }
    int count() const { return int(sessions_.size()); }
    int current() const { return current_; } // 0-based
    const Session& session() const { return sessions_[std::size_t(current_)]; }
    SessionState state() const { return state_; }
    // Whether a session runs (its lights are on, or it is under way).
    bool live() const {
        return state_ == SessionState::Countdown || state_ == SessionState::Running;
    }

    // "Start": the current session when it waits or was broken off; after
    // a finished one the next, or the last one again. Refused while one runs.
    // Returns why it was refused; empty when the countdown begins.
    std::string start();
    // The lights went out: the countdown becomes the session.
    void lightsOut();
    // The session's own rule ended it.
    void finish();
    // "Zeit nullen": the current session starts again at once, without a
    // countdown, as a reset starts a race.
    void restart();
    // "Abbrechen": the running session ends now.
    std::string abort();
    // "Nächster Lauf": the next session waits for its start. Refused while
    // one runs and after the last.
    std::string next();

    // The latest finished qualifying before the current session, whose
    // order is the current race's grid; none when there is none or the
    // current session is no race.
    std::optional<int> gridFrom() const;

    // When the evening began, as its race files' names begin
    // (timing::fileStamp): the session files from then on are the
    // evening's, however the days fall. Empty when not known (an evening
    // kept by an older Ovalis). No operation moves it.
    const std::string& since() const { return since_; }
    void setSince(std::string stamp) { since_ = std::move(stamp); }

    // Back where a saved evening stood. A session that was running when
    // Ovalis ended was broken off. Out of range: the first session, waiting.
    void restore(int current, SessionState state);

private:
    std::vector<Session> sessions_;
    int current_ = 0;
    SessionState state_ = SessionState::Waiting;
    // The sessions that finished, so that a qualifying run again and broken
    // off does not lose the grid it gave.
    std::vector<bool> finished_;
    std::string since_;
};

} // namespace timing
