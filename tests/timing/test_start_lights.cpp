/*
 * Checks the countdown of five start lights, which is worked out from the time passed in and not
 * from a clock of its own. begin fixes the start, a light follows after each full second, and a
 * second after the fifth they go out together. lightsOn and counting answer for a given moment,
 * while step reports what is new since the step before it. clear drops the countdown until the
 * next begin.
 */
#include "timing/start_lights.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace timing;

TEST(StartLights, OneASecondThenOutTogether) {
    StartLights lights;
    lights.begin(10000);
    struct Case {
        const char* what;
        StartLights::Millis now;
        int on;
        bool counting;
    };
    // The lights on are the full seconds since 10000: at 13500 that is 3500 / 1000 = 3. At 16000
    // counting turns false in the same millisecond as the lights go out.
    const Case cases[] = {
        {"before the countdown", 9999, 0, false},
        {"the countdown begins dark", 10000, 0, true},
        {"still dark just before the first", 10999, 0, true},
        {"the first after a second", 11000, 1, true},
        {"the third", 13500, 3, true},
        {"the fifth", 15000, 5, true},
        {"all five just before the out", 15999, 5, true},
        {"out together after the fifth second", 16000, 0, false},
        {"out for good", 60000, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lights.lightsOn(c.now), c.on) << c.what;
        EXPECT_EQ(lights.counting(c.now), c.counting) << c.what;
    }
    EXPECT_EQ(lights.outAt(), 16000);
}

TEST(StartLights, SaysAchtungAtTheBeginningAndLosAtTheOut) {
    // The ticks of a poll cycle, uneven as the owner's clock gives them.
    struct Case {
        const char* what;
        std::vector<StartLights::Millis> ticks;
        std::string said; // A achtung, a digit a light that came on, L los
    };
    // A late tick reports the present state and does not catch up: from 100 to 2300 two lights
    // came on, but only "2" is said. A tick at 9000 skips all the lights and still gives the L,
    // and a second tick after the out adds nothing.
    const Case cases[] = {
        {"a tick every half second",
         {0, 500, 1000, 1500, 2000, 3000, 4000, 5000, 5500, 6000, 6500},
         "A 1 2 3 4 5 L"},
        {"ticks late", {100, 2300, 6100, 7000}, "A 2 L"},
        {"a tick long after the out", {0, 9000}, "A L"},
        {"no tick before the begin counts", {-500, 0}, "A"},
    };
    for (const Case& c : cases) {
        StartLights lights;
        lights.begin(0);
        std::string said;
        const auto say = [&](const std::string& word) {
            said.append(said.empty() ? "" : " ").append(word);
        };
        // The ticks go in rising order through one StartLights, because each step is judged
        // against the one before.
        for (const StartLights::Millis now : c.ticks) {
            const StartLights::Step step = lights.step(now);
            if (step.achtung)
                say("A");
            if (step.lightOn)
                say(std::to_string(step.lights));
            if (step.out)
                say("L");
        }
        EXPECT_EQ(said, c.said) << c.what;
    }
}

TEST(StartLights, ClearedThereIsNoCountdown) {
    StartLights lights;
    lights.begin(0);
    // Cleared before any step was taken, so the achtung was still due; it must not come at 100.
    lights.clear();
    EXPECT_FALSE(lights.counting(100));
    EXPECT_FALSE(lights.outAt());
    EXPECT_FALSE(lights.step(100).achtung);
    lights.begin(1000);
    EXPECT_TRUE(lights.step(1000).achtung) << "a new countdown says it again";
}
