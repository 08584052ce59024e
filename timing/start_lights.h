// The start: five red lights that come on one a second and then go out
// together. "Achtung" is said as the countdown begins, a second before the
// first light, and "los" the moment the lights go out; the session's clock
// starts there. Pure: the owner's steady clock comes in with every call.
#pragma once

#include <cstdint>
#include <optional>

namespace timing {

class StartLights {
public:
    using Millis = std::int64_t;

    static constexpr int Lights = 5;
    static constexpr Millis Every = 1000;
    // Light k (1 to 5) comes on at k seconds; all go out a second after the fifth.
    static constexpr Millis OutAfter = (Lights + 1) * Every;

    // The countdown begins at now.
    void begin(Millis now);
    // No countdown: before a start, and after "Zeit nullen" or an abort.
    void clear();

    // The lights on at now: 0 before the first and once they are out.
    int lightsOn(Millis now) const;
    // Whether a crossing at now is a jump start: from the countdown's
    // beginning until the lights go out.
    bool counting(Millis now) const;
    // When the lights go out (or went out); none without a countdown.
    std::optional<Millis> outAt() const;

    // What changed since the previous step, for the board and the speech.
    struct Step {
        bool achtung = false; // the countdown has begun
        bool lightOn = false; // another light has come on
        bool out = false;     // the lights went out: "los"
        int lights = 0;       // on now
    };
    Step step(Millis now);

private:
    std::optional<Millis> begun_;
    bool achtungSaid_ = false;
    int lightsShown_ = 0;
    bool outSaid_ = false;
};

inline constexpr const char* AttentionWords = "Achtung";
inline constexpr const char* GoWords = "los";

} // namespace timing
