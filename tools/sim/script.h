// Script mode: a test says which reply goes out for which poll, and what
// happens at which time, so that it can check the timer against exact bytes.
//
// One directive a line; '#' starts a comment; blank lines are ignored.
//   poll N: REPLY [+ REPLY ...]   replies to the N-th poll since start; two or
//                                 more go out together in one write
//   poll N: split [K] REPLY [+ ...]  the first K bytes (default: half) answer
//                                 poll N, the rest answers poll N+1
//   poll N: vanish MS             no reply; the device goes away for MS ms
//   poll N-M: ...                 the same answer to each of polls N to M
//   at MS: passage CAR [sensor S] [badsum]   a car crosses the line MS ms
//                                 after start; the next polls report it
//   at MS: vanish DURATION        the device goes away for DURATION ms
//   at MS: flood RATE DURATION    RATE telegrams a second that nobody asked
//                                 for (car 1 at the unit's time), for
//                                 DURATION ms, beside the answers to polls
// REPLY is one of
//   telegram CAR TIME [sensor S] [badsum]   CAR 0..15, TIME a 32-bit value
//                                 (signed or unsigned decimal, or 0x hex)
//   status | ack | silent | auto  a status reply, "=$", nothing at all, or
//                                 what the unit would answer unscripted
//   raw HEX                       these bytes, e.g. raw 3F 31 30
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/wire.h"

namespace sim {

struct Reply {
    enum class Kind { Auto, Telegram, Status, Ack, Raw, Silent };
    Kind kind = Kind::Auto;
    Passage passage;   // Telegram
    std::string bytes; // Raw
};

struct PollAction {
    std::vector<Reply> replies; // all in one write
    std::optional<std::size_t> splitAt;
    bool split = false;
    std::optional<std::int64_t> vanishMs;
};

struct Flood {
    std::int64_t perSecond = 0;
    std::int64_t forMs = 0;

    bool operator==(const Flood&) const = default;
};

struct TimedAction {
    std::int64_t atMs = 0; // since the simulator started, real time
    std::optional<Passage> passage;
    std::optional<std::int64_t> vanishMs;
    std::optional<Flood> flood;
};

struct Script {
    std::map<std::uint64_t, PollAction> polls; // by poll number, from 1
    std::vector<TimedAction> timed;            // ordered by atMs
};

class ScriptError : public std::runtime_error {
public:
    ScriptError(int line, const std::string& message);
    int line() const { return line_; }

private:
    int line_;
};

Script ParseScript(std::istream& in);
Script ParseScript(const std::string& text);

} // namespace sim
