// What the race director's page can ask of the program: the evening's
// drivers, its programme of sessions and the running of each session. The
// page's server (Desk) calls it once the request has passed every check; the
// window implements it. Plain values only (car numbers, minutes, laps,
// enums), so that the calls map one to one onto the timing's own rules.
#pragma once

#include <QString>

#include <array>
#include <vector>

namespace racecontrol {

inline constexpr int FirstCar = 1;
inline constexpr int LastCar = 8;

enum class SessionKind { Training, Qualifying, Race };

// One session of the evening's programme.
//  - Training: open (minutes 0) or for `minutes`;
//  - Qualifying: `minutes`, ordered by best lap;
//  - Race: `laps` or `minutes`, exactly one of them above 0.
struct Session {
    SessionKind kind = SessionKind::Training;
    int minutes = 0;
    int laps = 0;

    friend bool operator==(const Session&, const Session&) = default;
};

enum class PenaltyKind {
    PlusFiveSeconds,
    PlusTenSeconds,
    LapOff, // one lap taken off the car's count
};

struct Penalty {
    int car = 0;
    PenaltyKind kind = PenaltyKind::PlusFiveSeconds;
    QString reason;

    friend bool operator==(const Penalty&, const Penalty&) = default;
};

// What the program made of a request: done, or refused with one German line
// that the page shows as it is ("keine Verbindung zur Bahn").
struct Result {
    bool ok = true;
    QString reason;

    static Result done() { return {}; }
    static Result refused(QString why) { return {false, std::move(why)}; }
};

// Where the evening stands, as the page shows it.
struct Evening {
    enum class Phase {
        Waiting,   // before the current session's start
        Countdown, // the start lights are on
        Running,
        Over,
        Aborted,
    };
    std::array<QString, LastCar + 1> names; // by car number; [0] unused
    std::vector<Session> programme;
    int current = -1; // index into programme; -1 before the first session
    Phase phase = Phase::Waiting;
    bool yellow = false;
    std::vector<Penalty> penalties; // of the current session
    QString line;                   // the board's head ("Lauf 2 von 4 · Qualifying · noch 2:13")
};

class Director {
public:
    virtual ~Director() = default;

    // Names for cars 1 to 8; car is always in that range, the name is
    // plain text without control characters.
    virtual Result setDriverName(int car, const QString& name) = 0;
    // The whole programme at once; every session is valid as Session says.
    virtual Result setProgramme(const std::vector<Session>& sessions) = 0;
    // The next session, or the current one again.
    virtual Result start() = 0;
    // The current session ends now, marked as aborted.
    virtual Result abort() = 0;
    // The current session is done with: the next one waits for its start.
    virtual Result next() = 0;
    virtual Result yellow(bool on) = 0;
    virtual Result penalty(int car, PenaltyKind kind, const QString& reason) = 0;
    // The car's latest lap was a ghost: it is taken back.
    virtual Result strikeLap(int car) = 0;

    virtual Evening evening() const = 0;
};

} // namespace racecontrol
