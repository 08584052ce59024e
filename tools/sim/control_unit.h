// The simulated control unit: a millisecond clock, cars crossing the line, a
// queue of passages not yet reported, and the answers to the timer's
// commands. Time comes in from the caller (host microseconds on any
// monotonic clock), so the unit runs the same in a test as on a real line.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "sim/command_parser.h"
#include "sim/script.h"
#include "sim/traffic.h"
#include "sim/wire.h"

namespace sim {

// Chance per reported passage of each fault, 0 to 1.
struct FaultRates {
    double wrongChecksum = 0; // the checksum byte is off
    double split = 0;         // the reply goes out in two writes, a poll apart
    double twoAtOnce = 0;     // the next reply rides along in the same write
    double foreignCar = 0;    // the car number is 0 or 9..15

    bool operator==(const FaultRates&) const = default;
};

struct UnitConfig {
    std::vector<CarSetting> cars = DefaultCars();
    std::uint64_t seed = 1;
    double speed = 1.0; // unit milliseconds per real millisecond
    int statusLength = ShortStatusLength;
    FaultRates faults;
    Script script;
    UnitStatus status;
};

// What the unit does in answer to bytes or to the passing of time.
struct UnitOutput {
    std::vector<std::string> writes;      // each one write on the line, in order
    std::vector<std::string> events;      // what happened, one log line each
    std::optional<std::int64_t> vanishMs; // the device goes away this long

    bool empty() const { return writes.empty() && events.empty() && !vanishMs; }
};

class ControlUnit {
public:
    // A unit holds at most this many unreported passages; older ones are
    // lost (logged as "forgotten CAR TIME").
    static constexpr std::size_t MaxPending = 64;

    ControlUnit(UnitConfig config, std::int64_t startUs);

    UnitOutput Receive(std::string_view bytes, std::int64_t nowUs);

    // Cars crossing the line (each logged as "passage CAR TIME") and
    // scripted actions, due by nowUs.
    UnitOutput Advance(std::int64_t nowUs);
    // When Advance has something to do next.
    std::optional<std::int64_t> NextActionUs() const;

    // The unit's clock: milliseconds since the last reset (or since start),
    // scaled by the speed factor, as a 32-bit counter.
    std::int32_t ClockMs(std::int64_t nowUs) const;
    std::size_t PendingCount() const { return pending_.size(); }
    std::uint64_t PollCount() const { return polls_; }

private:
    std::int64_t trackMs(std::int64_t nowUs) const;
    void catchUp(std::int64_t nowUs, UnitOutput& out);
    void addPending(const Passage& passage, UnitOutput& out);
    std::optional<std::int64_t> nextTimedUs() const;
    void flood(std::int64_t nowUs, UnitOutput& out);
    void answerPoll(std::int64_t nowUs, UnitOutput& out);
    std::string autoReply();
    std::string render(const Reply& reply);
    bool draw(double rate);

    UnitConfig config_;
    std::int64_t startUs_;
    std::int64_t resetTrackMs_ = 0;
    CommandParser parser_;
    Traffic traffic_;
    std::mt19937_64 faultRandom_;
    std::deque<Passage> pending_;
    std::optional<std::string> splitRest_;
    std::uint64_t polls_ = 0;
    std::size_t nextTimed_ = 0;
    // Unasked telegrams going out: when the next is due, one each interval
    // until the end.
    struct Flooding {
        std::int64_t nextUs = 0;
        std::int64_t endUs = 0;
        std::int64_t intervalUs = 0;
    };
    std::optional<Flooding> flooding_;
};

} // namespace sim
