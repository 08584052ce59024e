// The race director's calls as a view of the run: the start lights, a jump
// start, a new leader, the laps and the minute to go, a stopped car, the
// flag and the result, said on the speech's race channel (before lap
// times, never dropped as stale). Only an evening of sessions has them: on
// the race "[Race]" alone describes, the speech stays as it always was.
#pragma once

#include "speech/SpeechView.h"
#include "timing/race_calls.h"
#include "timing/run.h"

#include <array>
#include <string>

namespace speech {

class CallsView : public timing::RunView {
public:
    // run: whose race control tells the session and its classification.
    CallsView(SpeechView& speech, const timing::Run& run);

    void reset(const timing::ResetEvent& reset) override;
    void lap(const timing::LapEvent& passage) override;
    void tick(const timing::TickEvent& tick) override;

    // The race director's own moments.
    void yellow(bool out);
    void aborted();

private:
    void say(const timing::RaceCalls::Calls& calls);
    void overIfEnded(bool ended);

    SpeechView& speech_;
    const timing::Run& run_;
    timing::RaceCalls calls_;
    std::array<std::string, timing::LastCar + 1> drivers_; // as they crossed
};

} // namespace speech
