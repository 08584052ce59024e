// A race that ends: a lap race (the first car to complete its laps wins) or
// a time race (after the minutes, the leader's next crossing wins), then each
// other car finishes at its next crossing. Pure rules, no clock of its own:
// the race's order comes from the unit's timestamps; only what no timestamp
// can tell (the quiet after the winner, the time left between crossings)
// takes the owner's steady clock.
#pragma once

#include "timing/standings.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace timing {

// "[Race]": at most one of the two is set; neither: open practice.
struct RaceRule {
    int laps = 0;    // 1 to 999
    int minutes = 0; // 1 to 600

    bool on() const { return laps > 0 || minutes > 0; }
};

enum class RacePhase {
    Practice,  // no race set
    Running,   // nobody on the last lap yet
    LastLap,   // the leader drives the last lap
    Finishing, // the winner has finished
    Over,      // every car has finished, or the quiet after the winner ran out
};

// What one passage changed in the race, for the speech and the record.
struct RaceNews {
    bool lastLap = false;     // the leader has just begun the last lap
    std::optional<int> place; // the car finished with this passage, at this place
};

struct Placing {
    int place = 0;    // 1-based
    CarResult result; // frozen at the finish for a finished car
    bool finished = false;
};

class Race {
public:
    using Millis = std::int64_t; // the owner's steady clock

    // After the winner, a car that has not crossed for this long is taken to
    // have stopped on the track: the race is over without it.
    static constexpr Millis QuietEnd = 30000;

    explicit Race(RaceRule rule = {}) : rule_(rule) {}

    const RaceRule& rule() const { return rule_; }

    // A new race: at each reset of the car table.
    void reset();

    // The race's clock from a start signal (the lights going out) rather
    // than the first crossing, on the unit's clock; before the first
    // passage, else nothing changes. Without it the first crossing starts it.
    void startAt(std::int32_t unitTime);

    // The passage just evaluated: the car's result as the table holds it
    // now, on the unit's clock; now on the owner's clock.
    RaceNews passage(const CarResult& result, Millis now);

    // A poll tick without a passage. While the link is down the quiet after
    // the winner does not run: the unit keeps the passages and hands them
    // over after the replug. The news holds at most the last lap of a time
    // race; whether the phase changed the caller sees in phase().
    RaceNews tick(Millis now, bool linkUp);

    RacePhase phase() const;
    // The lap the leader drives, 1-based; 0 before the first crossing.
    int leaderLap() const;
    // A time race's time left at now, never below 0: from the unit's clock
    // at the latest passage, run on by the owner's clock since then.
    std::optional<Millis> remaining(Millis now) const;
    // The winner's car, once there is one.
    std::optional<int> winner() const;
    // Whether ending the race now breaks it off: it has begun (a car crossed
    // the line since the reset) and has no winner yet.
    bool brokenOff() const { return rule_.on() && start_.has_value() && !winner_; }

    // Every car that crossed since the reset: finished ones by laps, then by
    // who crossed the line first; then the others by the standings' rule.
    std::vector<Placing> classification() const;

private:
    struct Car {
        bool crossed = false;
        CarResult latest;
        bool finished = false;
        CarResult atFinish;
        std::uint64_t order = 0; // of the finishing passage
    };

    bool timeUp(std::int32_t unitTime) const;
    bool allFinished() const;
    int mostLaps() const;

    RaceRule rule_;
    std::array<Car, LastCar + 1> cars_{};
    std::optional<std::int32_t> start_; // the first crossing, on the unit's clock
    std::int32_t latestUnitTime_ = 0;
    Millis latestAt_ = 0; // the owner's clock at the latest passage
    std::optional<int> winner_;
    Millis quietSince_ = 0;
    bool lastLapSaid_ = false;
    bool timeRanOut_ = false; // a time race's clock, as the owner's clock runs it on
    bool over_ = false;
    std::uint64_t finishes_ = 0;
};

// The final classification of a race's results: the finished cars at their
// finish, in the order they finished, by laps, then by who crossed the line
// first (times on the unit's clock, taken against origin, the race's first
// crossing, so the order holds across the clock's wrap); then the others,
// as they stand, by the standings' rule.
std::vector<Placing> classificationOf(const std::vector<CarResult>& finished,
                                      const std::vector<CarResult>& others, std::int32_t origin);

// "Runde 12 von 20", "noch 3:12", "Schlussrunde", "Zieleinlauf",
// "Rennen beendet"; empty in practice.
std::string raceLine(const Race& race, Race::Millis now);

// "3:12": minutes and seconds, the seconds rounded up, so "noch 0:00" is the end.
std::string minutesText(Race::Millis milliseconds);

// The spoken words of a finish: "Anna gewinnt", "Bert, Platz 2".
std::string finishWords(const std::string& spokenName, int place);

inline constexpr const char* LastLapWords = "Schlussrunde";
inline constexpr const char* NotFinishedText = "nicht im Ziel";

} // namespace timing
