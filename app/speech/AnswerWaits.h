// How long the speech output waits for its engine's answers before it takes
// the engine for stuck. Tests shorten them.
#pragma once

#include <chrono>

namespace speech {

struct AnswerWaits {
    // Spawning speech-dispatcher took up to 16 s on a loaded build machine.
    std::chrono::milliseconds start{60000};
    // A lap's words take about 2.5 s with espeak-ng at rate 0.
    std::chrono::milliseconds say{20000};
};

} // namespace speech
