// The utterances waiting for the speech engine. A racer wants the lap just
// driven, not a backlog: each car keeps at most one waiting utterance, an
// utterance too old to mean anything is dropped, and the link's news goes
// first. At most one utterance per car and one for the link ever wait, so
// nothing grows over an evening.
#pragma once

#include "cars.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace timing {

class SpeechQueue {
public:
    using Millis = std::int64_t; // on any monotonic clock

    // Older than this when its turn comes, an utterance is not said: the
    // next lap of that car is at most a few seconds away.
    static constexpr Millis StaleAfter = 3000;

    // A lap of the car, handed over at now; replaces the car's waiting one.
    void lap(int car, std::string words, Millis now);
    // The link lost or back; replaces a link message still waiting.
    void link(std::string words, Millis now);

    // The next utterance to say at now, link news first, then laps in the
    // order they were handed over. Stale ones are dropped on the way.
    std::optional<std::string> next(Millis now);

    // Utterances waiting, stale or not.
    int waiting() const;
    void clear();

private:
    struct Slot {
        std::string words;
        Millis handedOver = 0;
        std::uint64_t order = 0;
        bool waiting = false;
    };
    Slot& slotOf(int car);

    // Slot 0 is the link's, slots 1 to 8 the cars'.
    std::array<Slot, LastCar + 1> slots_{};
    std::uint64_t handedOver_ = 0;
};

} // namespace timing
