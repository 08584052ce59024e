/*
 * Holds one slot per speaker, overwritten in place, and a bounded queue for race news. lap() and
 * link() stamp their slots from one shared counter, and next() empties them by that number. The
 * times given to next() must come from the same clock as those given to lap() and link().
 */
#include "timing/speech_queue.h"

namespace timing {

SpeechQueue::Slot& SpeechQueue::slotOf(int car) {
    return slots_.at(static_cast<std::size_t>(car));
}

void SpeechQueue::lap(int car, std::string words, Millis now) {
    if (!isTableCar(car))
        return;
    // A replaced lap also loses its turn: with cars 1 and 2 waiting as 1 and 2, a new lap of car 1
    // becomes 3 and car 2 speaks first.
    slotOf(car) = Slot{std::move(words), now, ++handedOver_, true};
}

void SpeechQueue::link(std::string words, Millis now) {
    slotOf(0) = Slot{std::move(words), now, ++handedOver_, true};
}

void SpeechQueue::race(std::string words) {
    if (race_.size() == MaxRaceNews)
        race_.pop_front();
    race_.push_back(std::move(words));
}

std::optional<std::string> SpeechQueue::next(Millis now) {
    for (;;) {
        if (!slots_[0].waiting && !race_.empty()) {
            std::string words = std::move(race_.front());
            race_.pop_front();
            return words;
        }
        Slot* first = nullptr;
        for (Slot& slot : slots_) {
            if (!slot.waiting)
                continue;
            if (&slot == &slots_[0]) {
                first = &slot;
                break;
            }
            if (!first || slot.order < first->order)
                first = &slot;
        }
        if (!first)
            return std::nullopt;
        // Freed before the age test, so a stale slot is not found again on the next pass. An age
        // of exactly 3000 is still said.
        first->waiting = false;
        if (now - first->handedOver <= StaleAfter)
            return std::move(first->words);
    }
}

int SpeechQueue::waiting() const {
    int count = 0;
    for (const Slot& slot : slots_)
        count += slot.waiting ? 1 : 0;
    return count + static_cast<int>(race_.size());
}

void SpeechQueue::clear() {
    for (Slot& slot : slots_)
        slot.waiting = false;
    race_.clear();
}

} // namespace timing
