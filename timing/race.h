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

// A finished car's place once no car still in the race can rank above it:
// it never changes again, so it is the one that is said and recorded.
struct FinalPlace {
    int car = 0;
    int place = 0;      // 1-based
    std::string driver; // the name the car finished with (the run fills it in)
};

// What one passage or tick changed in the race, for the speech and the record.
struct RaceNews {
    bool lastLap = false;  // the leader has just begun the last lap
    bool finished = false; // the passage's car finished with it
    // The passage's car's place, when it finished with this passage and its
    // place is final at once (a car a lap down that takes the flag before a
    // car on the leader's lap has no final place yet).
    std::optional<int> place;
    // Every place that became final at this moment, in place order (the
    // passage's car among them when it has place): a finish, or the end of
    // the race, may settle several.
    std::vector<FinalPlace> finals;
    bool ended = false; // the race is over with this moment
};

struct Placing {
    int place = 0;    // 1-based
    CarResult result; // frozen at the finish for a finished car
    bool finished = false;
    // The place can no longer change: no car still in the race can finish
    // above it, or the race is over.
    bool final = false;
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

    // The race ends here, before it is over (a reset or the window's close
    // after the winner): nobody can finish any more, so every place is
    // final. The news holds the places that became final with it.
    RaceNews close();

    RacePhase phase() const;
    // The lap the leader drives, 1-based; 0 before the first crossing.
    int leaderLap() const;
    // A time race's time left at now, never below 0: from the unit's clock
    // at the latest passage, run on by the owner's clock since then; and
    // never above what a passage or a tick saw before, so that what is shown
    // of it never rises (a unit's clock behind the owner's, a replug).
    std::optional<Millis> remaining(Millis now) const;
    // The winner's car, once there is one.
    std::optional<int> winner() const;
    // Whether the car has finished: its passages from now on are after its
    // finish and change nothing of the race.
    bool finished(int car) const;
    // Whether ending the race now breaks it off: it has begun (a car crossed
    // the line since the reset) and has no winner yet.
    bool brokenOff() const { return rule_.on() && start_.has_value() && !winner_; }

    // Every car that crossed since the reset: finished ones by laps, then in
    // the order their finishing passages arrived (where the unit's times
    // contradict each other, the order of arrival decides, and a winner
    // stays the winner); then the others by the standings' rule.
    std::vector<Placing> classification() const;

private:
    struct Car {
        bool crossed = false;
        CarResult latest;
        bool finished = false;
        CarResult atFinish;
        std::uint64_t order = 0; // of the finishing passage
        bool placeFinal = false; // its place can no longer change
    };

    bool timeUp(std::int32_t unitTime) const;
    bool allFinished() const;
    int mostLaps() const;
    // The finished cars whose places became final, into news.
    void settle(RaceNews& news);
    // The time left on the latest passage's clock, without the floor.
    Millis estimate(Millis now) const;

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
    // The earliest end of the time on the owner's clock that a passage or a
    // tick saw: a passage whose unit time is behind the owner's estimate
    // (passages kept by the unit while the timer or the cable was off) must
    // not make the countdown rise.
    std::optional<Millis> endBy_;
};

// The final classification of a race's results: the finished cars at their
// finish, in the order they finished, by laps, then by who crossed the line
// first (times on the unit's clock, taken against origin, the race's first
// crossing, so the order holds across the clock's wrap); then the others,
// as they stand, by the standings' rule.
std::vector<Placing> classificationOf(const std::vector<CarResult>& finished,
                                      const std::vector<CarResult>& others, std::int32_t origin);

// The classification as a board shows it while the race finishes, so that
// nothing shown has to be taken back: the final places first, then the
// others in the order they will stand once each car still in the race has
// finished at its next crossing (a car a lap down that took the flag stands
// behind a car on the leader's lap still driving), with place 0: their
// places are not known yet.
std::vector<Placing> shownPlacings(const std::vector<Placing>& classification);

// "Runde 12 von 20", "noch 3:12", "Schlussrunde", "Zieleinlauf",
// "Rennen beendet"; empty in practice.
std::string raceLine(const Race& race, Race::Millis now);

// "3:12": minutes and seconds, the seconds rounded up, so "noch 0:00" is the end.
std::string minutesText(Race::Millis milliseconds);

// The spoken words of a finish: "Anna gewinnt", "Bert, Platz 2".
std::string finishWords(const std::string& spokenName, int place);

// The spoken result at the end of a race, the first three by their final
// places (driver: the spoken name): "Rennen beendet: Erster Anna, Zweiter
// Ben, Dritter Lena".
std::string resultWords(std::vector<FinalPlace> places);

inline constexpr const char* LastLapWords = "Schlussrunde";
inline constexpr const char* NotFinishedText = "nicht im Ziel";

} // namespace timing
