// The race director's evening: the programme, the start lights, the
// session under way and its log. The page's buttons are its operations,
// the poll cycle feeds it each passage and tick; every view reads what it
// holds. The marks it makes (a start, a penalty, a lap taken back) wait in
// marks() for the race file.
#pragma once

#include "timing/classification.h"
#include "timing/programme.h"
#include "timing/race.h"
#include "timing/session_log.h"
#include "timing/session_record.h"
#include "timing/start_lights.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace timing {

// Why a start can not be made now.
enum class StartLink { Up, NotConnected, Lost, Paused };

class RaceControl {
public:
    using Millis = std::int64_t;

    explicit RaceControl(Programme programme = Programme());

    // The page's operations. Each returns why it was refused; empty when it
    // took effect. A start resets the car table (the owner's part) and
    // counts down.
    std::string start(Millis now, StartLink link = StartLink::Up);
    std::string abort();
    std::string next();
    // "Zeit nullen": the current session again, at once, without lights.
    void restart();
    // True when the flag changed.
    bool setYellow(bool out);
    std::string penalty(int car, PenaltyKind kind, std::string reason);
    std::string strikeLap(int car);
    // The same; struck gets the passage taken back, on the unit's clock.
    std::string strikeLap(int car, std::optional<std::int32_t>& struck);

    // What a passage changed.
    struct PassageNews {
        RaceNews race;
        bool jumpStart = false; // the car crossed during the countdown, named once
        bool over = false;      // the session ended with it
    };
    // A passage of the car table; counted as the lap event says.
    PassageNews passage(int car, std::int32_t unitTime, bool counted, Millis now);

    struct TickNews {
        StartLights::Step lights;
        RaceNews race;
        bool over = false; // the session ended by its own rule
    };
    TickNews tick(Millis now, bool linkUp);

    // An evening without a programme, as a race has always been timed: the
    // car table's result goes to the race as it is, and nothing is logged,
    // so that a practice of hours keeps no more than the table does.
    RaceNews tablePassage(const CarResult& result, Millis now) {
        return race_.passage(result, now);
    }
    RaceNews tableTick(Millis now, bool linkUp) { return race_.tick(now, linkUp); }

    const Programme& programme() const { return programme_; }
    const SessionLog& log() const { return log_; }
    const Race& race() const { return race_; }
    bool yellow() const { return yellow_; }
    int lightsOn(Millis now) const { return lights_.lightsOn(now); }
    // A timed session's time left at now; none for a session of laps or open.
    std::optional<Millis> remaining(Millis now) const;
    // The current (or, between sessions, the last) session's classification:
    // the log's, as classify(log()) gives it, kept up to date as it changes.
    std::vector<ClassifiedCar> classification() const { return classify(log_, replayed_); }
    // The logs of the sessions that ended this evening, in order, for the
    // evening's table, and the classification of each.
    const std::vector<SessionLog>& ended() const { return ended_; }
    const std::vector<ClassifiedCar>& endedClassification(std::size_t i) const {
        return endedClassified_.at(i);
    }
    // The evening so far, as the race files kept it (after a restart).
    void restoreEnded(std::vector<SessionLog> logs);
    // Laps taken back in the current session so far.
    int struckLaps() const { return struckLaps_; }

    // The marks for the race file since the last call, in order.
    std::vector<SessionMark> takeMarks();
    // A mark waits at most this long unread: more is lost, the oldest first.
    static constexpr std::size_t MaxMarks = 256;

private:
    void begin(bool withLights, Millis now);
    void end(bool aborted);
    void mark(SessionMark mark);
    std::vector<int> gridNow() const;
    // The ended session is the current one: a penalty or a lap taken back
    // after its end goes into its result.
    void keepEndedUpToDate();

    Programme programme_;
    StartLights lights_;
    SessionLog log_;
    Race race_;
    bool yellow_ = false;
    std::vector<SessionLog> ended_;
    std::vector<std::vector<ClassifiedCar>> endedClassified_; // one for each of ended_
    Replayed runs_;
    // The log replayed as the report replays it (a race of its own, fed the
    // passages and nothing else): the classification's facts.
    Race replayRace_;
    Replayed replayed_;
    int struckLaps_ = 0;
    bool logEnded_ = false;
    std::deque<SessionMark> marks_;
};

// The refusal of a start, for the status log: "Start nicht möglich: ...".
std::string startRefusal(StartLink link);

} // namespace timing
