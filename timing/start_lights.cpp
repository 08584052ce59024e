/*
 * Derives the whole countdown from its starting time and the time passed in. The const queries can
 * be asked in any order, while step() remembers what it has reported and so tells each change
 * once.
 */
#include "timing/start_lights.h"

#include <algorithm>

namespace timing {

void StartLights::begin(Millis now) {
    *this = StartLights();
    begun_ = now;
}

void StartLights::clear() {
    *this = StartLights();
}

int StartLights::lightsOn(Millis now) const {
    if (!counting(now))
        return 0;
    // Whole seconds, rounded down: begun at 10000, a call at 12500 gives 2.
    return int(std::min<Millis>((now - *begun_) / Every, Lights));
}

bool StartLights::counting(Millis now) const {
    return begun_ && now >= *begun_ && now < *begun_ + OutAfter;
}

std::optional<StartLights::Millis> StartLights::outAt() const {
    if (!begun_)
        return std::nullopt;
    return *begun_ + OutAfter;
}

StartLights::Step StartLights::step(Millis now) {
    Step step;
    if (!begun_ || now < *begun_)
        return step;
    step.lights = lightsOn(now);
    if (!achtungSaid_) {
        achtungSaid_ = true;
        step.achtung = true;
    }
    // A late call that jumps from 1 light to 3 reports a single lightOn.
    if (step.lights > lightsShown_) {
        lightsShown_ = step.lights;
        step.lightOn = true;
    }
    if (!outSaid_ && now >= *outAt()) {
        outSaid_ = true;
        step.out = true;
    }
    return step;
}

} // namespace timing
