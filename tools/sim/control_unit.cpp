/*
 * Plays the control unit's side of the line. Receive feeds the timer's bytes through the parser
 * and answers each command, while Advance does what falls due with time alone; both hand their
 * writes and log lines back in a UnitOutput and do no input or output themselves. Crossings pass
 * from the traffic through catchUp into the pending queue, which autoReply empties from the front.
 * Track time runs from the start and is never set back; a reset only moves the offset that the
 * unit's clock subtracts from it.
 */
#include "sim/control_unit.h"

#include <algorithm>
#include <cmath>

namespace sim {

// Members are initialised in the order of their declaration, so config_ must stay declared before
// traffic_ and faultRandom_, which read it after the parameter has been moved from.
ControlUnit::ControlUnit(UnitConfig config, std::int64_t startUs)
    : config_(std::move(config)), startUs_(startUs), traffic_(config_.cars, config_.seed),
      // Faults draw from their own stream, so that switching them on does not
      // change which laps the cars drive.
      faultRandom_(config_.seed ^ 0x9E3779B97F4A7C15ull) {}

// Rounded down to whole unit milliseconds: at speed 2, 1700 µs after the start give 3.4 and so 3.
std::int64_t ControlUnit::trackMs(std::int64_t nowUs) const {
    return static_cast<std::int64_t>(
        std::floor(static_cast<double>(nowUs - startUs_) * config_.speed / 1000.0));
}

// The cast through 32 unsigned bits makes the clock wrap instead of overflow: after 2147483647 it
// goes on at -2147483648.
std::int32_t ControlUnit::ClockMs(std::int64_t nowUs) const {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(trackMs(nowUs) - resetTrackMs_));
}

bool ControlUnit::draw(double rate) {
    // A rate of zero returns before a number is drawn, so a fault that is switched off does not
    // shift the draws of the others.
    if (rate <= 0)
        return false;
    return std::uniform_real_distribution<double>(0.0, 1.0)(faultRandom_) < rate;
}

namespace {

std::string passageText(const Passage& passage) {
    return std::to_string(passage.car) + " " + std::to_string(passage.timeMs);
}

} // namespace

void ControlUnit::addPending(const Passage& passage, UnitOutput& out) {
    pending_.push_back(passage);
    if (pending_.size() > MaxPending) {
        out.events.push_back("forgotten " + passageText(pending_.front()));
        pending_.pop_front();
    }
}

void ControlUnit::catchUp(std::int64_t nowUs, UnitOutput& out) {
    for (const Crossing& crossing : traffic_.Until(trackMs(nowUs))) {
        Passage passage;
        passage.car = crossing.car;
        // Stamped with the crossing's own time, not the time of the poll that finds it, and
        // counted from the last reset.
        passage.timeMs =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(crossing.trackMs - resetTrackMs_));
        out.events.push_back("passage " + passageText(passage));
        addPending(passage, out);
    }
}

std::string ControlUnit::autoReply() {
    if (pending_.empty())
        return EncodeStatus(config_.status, config_.statusLength);
    // The passage leaves the queue before the faults are drawn, so one sent with a foreign car or
    // a wrong checksum is not reported again.
    Passage passage = pending_.front();
    pending_.pop_front();
    if (draw(config_.faults.foreignCar)) {
        static constexpr unsigned Foreign[] = {0, 9, 10, 11, 12, 13, 14, 15};
        passage.car = Foreign[std::uniform_int_distribution<std::size_t>(0, 7)(faultRandom_)];
    }
    if (draw(config_.faults.wrongChecksum))
        passage.wrongChecksum = true;
    return EncodePassage(passage);
}

std::string ControlUnit::render(const Reply& reply) {
    switch (reply.kind) {
    case Reply::Kind::Auto:
        return autoReply();
    case Reply::Kind::Telegram:
        return EncodePassage(reply.passage);
    case Reply::Kind::Status:
        return EncodeStatus(config_.status, config_.statusLength);
    case Reply::Kind::Ack:
        return std::string(ResetAck);
    case Reply::Kind::Raw:
        return reply.bytes;
    case Reply::Kind::Silent:
        break;
    }
    return {};
}

void ControlUnit::answerPoll(std::int64_t nowUs, UnitOutput& out) {
    ++polls_;
    out.events.push_back("rx poll " + std::to_string(polls_));
    catchUp(nowUs, out);

    // The held-back rest is the whole answer to this poll. The poll has been counted all the same,
    // so a script entry for its number is not played.
    if (splitRest_) {
        out.writes.push_back(*splitRest_);
        splitRest_.reset();
        return;
    }

    std::string reply;
    bool split = false;
    std::optional<std::size_t> splitAt;
    if (const auto scripted = config_.script.polls.find(polls_);
        scripted != config_.script.polls.end()) {
        const PollAction& action = scripted->second;
        if (action.vanishMs) {
            out.vanishMs = action.vanishMs;
            out.events.push_back("vanish " + std::to_string(*action.vanishMs));
            return;
        }
        for (const Reply& r : action.replies)
            reply += render(r);
        split = action.split;
        splitAt = action.splitAt;
    } else {
        // Looked up before autoReply takes the passage out. Only a reply that began with a passage
        // can be doubled or split; the second of a double is a status if the queued passage was
        // the last.
        const bool passage = !pending_.empty();
        reply = autoReply();
        if (passage) {
            if (draw(config_.faults.twoAtOnce))
                reply += autoReply();
            split = draw(config_.faults.split);
        }
    }

    if (split && reply.size() > 1) {
        // At least one byte is left for the next poll: a reply of 9 bytes is cut after 4 by
        // default, and a split after 20 is lowered to 8.
        const std::size_t at = std::min(splitAt.value_or(reply.size() / 2), reply.size() - 1);
        splitRest_ = reply.substr(at);
        reply.resize(at);
    }
    if (!reply.empty())
        out.writes.push_back(reply);
}

UnitOutput ControlUnit::Receive(std::string_view bytes, std::int64_t nowUs) {
    UnitOutput out;
    for (const Command& command : parser_.Feed(bytes)) {
        switch (command.kind) {
        case Command::Kind::Poll:
            answerPoll(nowUs, out);
            break;
        case Command::Kind::ResetFirst:
            out.events.push_back("rx reset-1");
            break;
        case Command::Kind::Reset:
            out.events.push_back("rx reset-2 " + HexText(command.text));
            // Passages up to now happened under the old clock and are dropped
            // with the queue; the cars keep driving.
            catchUp(nowUs, out);
            pending_.clear();
            splitRest_.reset();
            // Must follow catchUp, which still stamps with the old offset. From here the clock
            // reads 0 at nowUs; scripted times and a running flood count from host time and are
            // not moved.
            resetTrackMs_ = trackMs(nowUs);
            out.writes.push_back(std::string(ResetAck));
            break;
        case Command::Kind::Junk:
            out.events.push_back("rx junk " + HexText(command.text));
            break;
        }
    }
    return out;
}

std::optional<std::int64_t> ControlUnit::nextTimedUs() const {
    if (nextTimed_ >= config_.script.timed.size())
        return std::nullopt;
    // Script times are real milliseconds, not scaled by the speed: at speed 2, an action at 500
    // comes when the unit's clock, if not reset, reads 1000.
    const double realMs = static_cast<double>(config_.script.timed[nextTimed_].atMs);
    return startUs_ + static_cast<std::int64_t>(realMs * 1000.0);
}

// The earliest of the next scripted action, the next flood telegram and the next crossing, or
// nothing if none of them is left.
std::optional<std::int64_t> ControlUnit::NextActionUs() const {
    std::optional<std::int64_t> next = nextTimedUs();
    if (flooding_)
        next = next ? std::min(*next, flooding_->nextUs) : flooding_->nextUs;
    // Rounded up because trackMs rounds down: at speed 3 a crossing at 10 ms is due at 3334 µs,
    // while at 3333 µs the track time would still read 9 and the caller would wake too early.
    if (const auto crossingMs = traffic_.NextCrossingMs()) {
        // The first host time at which trackMs() reaches the crossing.
        const auto crossingUs =
            startUs_ + static_cast<std::int64_t>(
                           std::ceil(static_cast<double>(*crossingMs) * 1000.0 / config_.speed));
        next = next ? std::min(*next, crossingUs) : crossingUs;
    }
    return next;
}

UnitOutput ControlUnit::Advance(std::int64_t nowUs) {
    UnitOutput out;
    // Passages are logged as they happen, also while nobody polls.
    catchUp(nowUs, out);
    while (const auto due = nextTimedUs()) {
        if (*due > nowUs)
            break;
        // The index moves on before the action runs, so after a vanish the next call goes on with
        // the following entry. Only the next entry is ever looked at, hence the list has to be in
        // order of time.
        const TimedAction& action = config_.script.timed[nextTimed_++];
        if (action.passage) {
            Passage passage = *action.passage;
            passage.timeMs = ClockMs(nowUs);
            addPending(passage, out);
            out.events.push_back("passage " + std::to_string(passage.car) + " " +
                                 std::to_string(passage.timeMs));
        }
        if (action.flood) {
            // Timed from when it was due, so that a late call sends what
            // was due meanwhile.
            flooding_ = Flooding{*due, *due + action.flood->forMs * 1000,
                                 std::max<std::int64_t>(1, 1'000'000 / action.flood->perSecond)};
            out.events.push_back("flood " + std::to_string(action.flood->perSecond) + " " +
                                 std::to_string(action.flood->forMs));
        }
        if (action.vanishMs) {
            out.vanishMs = action.vanishMs;
            out.events.push_back("vanish " + std::to_string(*action.vanishMs));
            break; // the rest waits until the device is back
        }
    }
    flood(nowUs, out);
    return out;
}

void ControlUnit::flood(std::int64_t nowUs, UnitOutput& out) {
    while (flooding_ && flooding_->nextUs <= nowUs) {
        // The end itself is excluded: 200 a second for 20 ms send at 0, 5, 10 and 15 ms and stop
        // at 20. These telegrams go straight to the line, past the pending queue.
        if (flooding_->nextUs >= flooding_->endUs) {
            flooding_.reset();
            break;
        }
        Passage passage;
        passage.timeMs = ClockMs(flooding_->nextUs);
        out.writes.push_back(EncodePassage(passage));
        flooding_->nextUs += flooding_->intervalUs;
    }
}

} // namespace sim
