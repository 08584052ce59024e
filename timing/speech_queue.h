// The utterances waiting for the speech engine. A racer wants the lap just
// driven, not a backlog: each car keeps at most one waiting utterance, an
// utterance too old to mean anything is dropped, and the link's news goes
// first, then the race's news. At most one utterance per car, one for the
// link and a race's news ever wait, so nothing grows over an evening.
#pragma once

#include "timing/cars.h"

#include <array>
#include <cstdint>
#include <deque>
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

    // News of the race (the last lap, a finish): said in the order handed
    // over, before any lap, and never too old to say.
    void race(std::string words);

    // The most race news that wait: the last lap and eight finishes. More,
    // when nothing is said for a whole race, drops the oldest.
    static constexpr std::size_t MaxRaceNews = 1 + LastCar;

    // The next utterance to say at now, link news first, then the race's,
    // then laps in the order they were handed over. Stale laps and link
    // news are dropped on the way.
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
    std::deque<std::string> race_;
    std::uint64_t handedOver_ = 0;
};

} // namespace timing
