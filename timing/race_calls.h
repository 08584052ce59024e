// The calls racers expect from the race director's side: a new leader,
// the laps and the minute to go, the flag, a jump start, a car that
// stopped, the result. Fed the same events as every view, plus the race
// control's moments; each call returns the words to say, in order, for
// the speech's race news (said before lap times, never dropped as stale).
#pragma once

#include "timing/programme.h"
#include "timing/run_events.h"
#include "timing/start_lights.h"

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace timing {

class RaceCalls {
public:
    using Millis = std::int64_t;
    using Calls = std::vector<std::string>;

    // A car is overdue after this many of its usual laps without a
    // crossing, while another car crossed within two of them.
    static constexpr int OverdueLaps = 3;
    // Its usual lap: the median of its latest laps, at least two of them.
    static constexpr std::size_t UsualOf = 5;
    // "noch fünf Runden", "noch eine Minute".
    static constexpr int LapsToGoCall = 5;
    static constexpr Millis MinuteToGoCall = 60000;

    // A session begins (its lights, or a restart): what came before is forgotten.
    void begin(const Session& session);
    Calls lights(const StartLights::Step& step) const;
    Calls yellow(bool out) const;
    Calls lap(const LapEvent& event);
    Calls tick(const TickEvent& event);
    // The session ended by its rule: the drivers in the order of its
    // classification. "Rennen beendet: Erster Anna, Zweiter Ben, Dritter Lena".
    Calls over(const std::vector<std::string>& classified);
    // It was broken off.
    Calls aborted();

private:
    struct Car {
        bool crossed = false;
        std::int32_t laps = 0;
        std::int32_t unitTime = 0;
        Millis at = 0;
        std::string driver;
        std::deque<std::int32_t> laps_; // the latest lap times
        bool finished = false;
        bool saidStopped = false;
    };
    std::optional<Millis> usualLap(const Car& car) const;
    std::optional<int> leader() const;

    Session session_;
    std::array<Car, LastCar + 1> cars_{};
    std::optional<int> leader_;
    std::optional<std::int32_t> fastest_; // the session's fastest lap so far
    bool anyFinished_ = false;
    bool lapsToGoSaid_ = false;
    bool minuteSaid_ = false;
    bool ended_ = false;
};

} // namespace timing
