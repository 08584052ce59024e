/*
 * Drives RaceCalls with made-up passages, ticks, light steps and flag changes, and compares the
 * German sentences it returns with the expected ones. Passages go through Feed, which keeps laps
 * and best laps per car and builds the LapEvent that lap() takes. The returned strings are
 * gathered in order and joined into one text for the comparison. RaceCalls remembers what it has
 * said since begin(), so the tests that depend on a session call begin() first and pair a new
 * RaceCalls with a new Feed.
 */
#include "support/ProgrammeDrive.h"
#include "timing/race_calls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace timing;
using programme_drive::race;

namespace {

// Indexed by car number, so entry 0 is a filler for cars counted from 1. Feed has room for nine
// cars but there are names for four, so a car passed through it must lie within 1 to 4.
const char* const Names[] = {"", "Anna", "Ben", "Lena", "Tom"};

// A passage as the poll cycle hands it over: each car's laps and best lap
// kept here as the car table keeps them.
struct Driver {
    // Starts at -1 so that the first crossing, which merely begins a lap, brings the count to 0.
    std::int32_t laps = -1;
    std::int32_t previous = 0;
    std::int32_t best = 0;
    bool hasBest = false;
};

struct Feed {
    std::array<Driver, 9> cars{};
    LapEvent pass(int car, std::int32_t unit, RaceCalls::Millis at, bool jump = false,
                  std::optional<int> place = {}) {
        Driver& d = cars[std::size_t(car)];
        LapEvent e;
        e.car = car;
        e.unitTime = unit;
        e.counted = true;
        e.lap = unit - d.previous;
        // Both values are copied before the update below, so that an event can show a best being
        // beaten: with crossings at 0, 7000, 14000 and 20900 the last one carries 7000 as the best
        // before and 6900 as the best now.
        e.hadBestLap = d.hasBest;
        e.bestLapBefore = d.best;
        ++d.laps;
        // The first completed lap gives no best, as laps is 1 then; the earliest best comes with
        // the third crossing. An equal time leaves the old one.
        if (d.laps > 1 && (!d.hasBest || e.lap < d.best)) {
            d.best = e.lap;
            d.hasBest = true;
        }
        d.previous = unit;
        e.lapCount = d.laps;
        e.hasBestLap = d.hasBest;
        e.bestLap = d.best;
        e.driver = Names[car];
        e.at = at;
        e.jumpStart = jump;
        e.race.place = place;
        // Being finished follows from having a place, so a test waves the flag for a car by
        // passing one.
        e.race.finished = place.has_value();
        return e;
    }
};

// No calls give an empty text, so silence is compared in the same way as speech, and an extra or
// swapped call changes the text.
std::string joined(const std::vector<std::string>& calls) {
    std::string text;
    for (const std::string& call : calls)
        text.append(text.empty() ? "" : " | ").append(call);
    return text;
}

} // namespace

TEST(RaceCalls, TheRacesCalls) {
    struct Step {
        int car;
        std::int32_t unit; // also the owner's clock here
        bool jump = false;
        std::optional<int> place = {};
    };
    struct Case {
        const char* what;
        Session session;
        std::vector<Step> steps;
        std::string calls;
    };
    // Car 1 crosses the line first, so Ben completing a lap at 8000 before Anna's 8200 changes the
    // leader, while Anna completing hers first does not. In a race of seven laps the call for five
    // comes at the third crossing, 7 - 2 = 5.
    const Case cases[] = {
        {"the first crossings name no leader", race(10), {{1, 1000}, {2, 1100}}, ""},
        {"a car that completes a lap first leads",
         race(10),
         {{1, 1000}, {2, 1100}, {2, 8000}, {1, 8200}},
         "Neuer Führender: Ben"},
        {"the same leader is no news",
         race(10),
         {{1, 1000}, {2, 1100}, {1, 8000}, {2, 8200}, {1, 15000}},
         ""},
        {"an overtake on the track",
         race(10),
         {{1, 1000}, {2, 1100}, {1, 8000}, {2, 8200}, {2, 14900}, {1, 15000}},
         "Neuer Führender: Ben"},
        {"a jump start", race(10), {{3, 500, true}, {1, 1000}}, "Frühstart Auto 3"},
        {"five laps to go, when the leader begins the sixth from the end",
         race(7),
         {{1, 0}, {1, 7000}, {1, 14000}, {1, 21000}},
         "noch fünf Runden"},
        {"said once",
         race(7),
         {{1, 0}, {2, 10}, {1, 7000}, {1, 14000}, {2, 14100}},
         "noch fünf Runden"},
        {"a race of five laps has no call", race(5), {{1, 0}, {1, 7000}, {1, 14000}}, ""},
        {"no leader after the winner",
         race(1),
         {{1, 0}, {2, 10}, {1, 7000, false, 1}, {3, 7100}, {3, 7200, false, 2}},
         ""},
    };
    for (const Case& c : cases) {
        RaceCalls calls;
        calls.begin(c.session);
        Feed feed;
        std::vector<std::string> said;
        for (const Step& s : c.steps)
            for (std::string& call : calls.lap(feed.pass(s.car, s.unit, s.unit, s.jump, s.place)))
                said.push_back(std::move(call));
        EXPECT_EQ(joined(said), c.calls) << c.what;
    }
}

TEST(RaceCalls, QualifyingNamesTheNewFastest) {
    RaceCalls calls;
    calls.begin(Session{SessionKind::Qualifying, 0, 3, 0});
    Feed feed;
    std::vector<std::string> said;
    const auto pass = [&](int car, std::int32_t unit, std::optional<int> place = {}) {
        for (std::string& call : calls.lap(feed.pass(car, unit, unit, false, place)))
            said.push_back(std::move(call));
    };
    pass(1, 0);
    pass(2, 100);
    // The first laps of both cars end here and on the next line; Feed takes no best from them, so
    // there is nothing to announce yet.
    pass(1, 7000);
    pass(2, 7100);
    pass(1, 14000);    // the first fastest beats nothing
    pass(2, 14000);    // 6900: faster
    pass(1, 21100);    // 7100: no news
    pass(1, 27900);    // 6800: its own and the session's best
    pass(2, 24000, 1); // its flag
    pass(2, 30000);    // 6000 after its flag: nothing
    EXPECT_EQ(joined(said), "Neue Bestzeit: Ben | Neue Bestzeit: Anna");
    EXPECT_EQ(joined(calls.over({"Anna", "Ben"})), "Qualifying beendet, Pole: Anna");
}

// The names come from the order given to over(), as no passage precedes it here. The podium stops
// at three of four cars and shrinks with fewer.
TEST(RaceCalls, TheEndOfASession) {
    struct Case {
        const char* what;
        Session session;
        std::vector<std::string> order;
        std::string calls;
    };
    const Case cases[] = {
        {"the podium",
         race(10),
         {"Anna", "Ben", "Lena", "Tom"},
         "Rennen beendet: Erster Anna, Zweiter Ben, Dritter Lena"},
        {"two cars", race(10), {"Anna", "Ben"}, "Rennen beendet: Erster Anna, Zweiter Ben"},
        {"nobody", race(10), {}, "Rennen beendet"},
        {"qualifying",
         Session{SessionKind::Qualifying, 0, 3, 0},
         {"Lena", "Anna"},
         "Qualifying beendet, Pole: Lena"},
        {"training", Session{SessionKind::Training, 0, 10, 0}, {"Lena"}, "Training beendet"},
    };
    for (const Case& c : cases) {
        RaceCalls calls;
        calls.begin(c.session);
        EXPECT_EQ(joined(calls.over(c.order)), c.calls) << c.what;
        Feed feed;
        // A jump start speaks even at a car's first crossing, so silence here shows that over()
        // has closed the session.
        EXPECT_TRUE(calls.lap(feed.pass(1, 0, 0, true)).empty()) << c.what << ": nothing after it";
    }
    RaceCalls calls;
    calls.begin(race(3));
    EXPECT_EQ(joined(calls.aborted()), "Rennen abgebrochen");
}

// There is no begin() here: the calls for the lights and the flag need no session.
TEST(RaceCalls, TheStartAndTheFlag) {
    RaceCalls calls;
    StartLights::Step step;
    step.achtung = true;
    EXPECT_EQ(joined(calls.lights(step)), "Achtung");
    // The step is cleared between uses, as a flag left set would carry the earlier event into the
    // next call.
    step = {};
    step.lightOn = true;
    step.lights = 3;
    EXPECT_EQ(joined(calls.lights(step)), "");
    step = {};
    step.out = true;
    EXPECT_EQ(joined(calls.lights(step)), "los");
    EXPECT_EQ(joined(calls.yellow(true)), "Gelbe Flagge");
    EXPECT_EQ(joined(calls.yellow(false)), "Strecke frei");
}

// The call belongs to the first tick with more than 0 and at most 60000 ms left: 60500 is silent,
// 59900 speaks and 30000 must not repeat it. A one-minute session would have it right at its
// start, so it gets none.
TEST(RaceCalls, OneMinuteToGo) {
    struct Case {
        const char* what;
        Session session;
        std::vector<std::optional<std::int64_t>> remaining;
        std::string calls;
    };
    const Case cases[] = {
        {"crossing the minute", race(0, 3), {120000, 60500, 59900, 30000}, "noch eine Minute"},
        {"at the minute", race(0, 3), {60000}, "noch eine Minute"},
        {"above it", race(0, 3), {60001}, ""},
        {"a one-minute session says nothing", race(0, 1), {60000, 30000}, ""},
        {"not when time is up", race(0, 3), {0}, ""},
        {"a qualifying too",
         Session{SessionKind::Qualifying, 0, 2, 0},
         {59000},
         "noch eine Minute"},
        {"laps: no time", race(10), {std::nullopt}, ""},
    };
    for (const Case& c : cases) {
        RaceCalls calls;
        calls.begin(c.session);
        std::vector<std::string> said;
        for (const auto& left : c.remaining) {
            TickEvent tick;
            tick.linkUp = true;
            tick.remaining = left;
            for (std::string& call : calls.tick(tick))
                said.push_back(std::move(call));
        }
        EXPECT_EQ(joined(said), c.calls) << c.what;
    }
}

// The limit is three laps after the latest crossing, 21000 + 3 * 7000 = 42000, which the tick at
// 42000 reaches and the one at 41900 does not.
TEST(RaceCalls, ACarThatStopped) {
    struct Case {
        const char* what;
        RaceCalls::Millis tickAt; // car 3's laps are 7 s, its latest crossing at 21000
        bool othersDrive;
        bool linkUp;
        std::string calls;
    };
    const Case cases[] = {
        {"three of its laps without a crossing", 42000, true, true, "Auto 3 steht"},
        {"not before", 41900, true, true, ""},
        {"not while every car stands", 42000, false, true, ""},
        {"not while the link is down", 42000, true, false, ""},
    };
    for (const Case& c : cases) {
        RaceCalls calls;
        calls.begin(race(50));
        Feed feed;
        for (std::int32_t t = 0; t <= 21000; t += 7000) {
            calls.lap(feed.pass(3, t, t));
            calls.lap(feed.pass(1, t + 100, t + 100));
        }
        // Car 1 drives on; car 3 stopped after 21000.
        if (c.othersDrive)
            for (std::int32_t t = 28100; t < c.tickAt; t += 7000)
                calls.lap(feed.pass(1, t, t));
        TickEvent tick;
        tick.linkUp = c.linkUp;
        tick.at = c.tickAt;
        EXPECT_EQ(joined(calls.tick(tick)), c.calls) << c.what;
        // The silent cases stop here, because a second later the one at 41900 would be past its
        // limit and silence no longer expected.
        if (c.calls.empty())
            continue;
        tick.at += 1000;
        EXPECT_EQ(joined(calls.tick(tick)), "") << c.what << ": said once";
    }
}

TEST(RaceCalls, OneLapIsNoUsualLap) {
    RaceCalls calls;
    calls.begin(race(50));
    Feed feed;
    calls.lap(feed.pass(3, 0, 0));
    // Car 3 is then away for 53 seconds, far more than three times 7000, but one lap is no
    // measure. Car 1 crosses until 56100, so the silence is not due to a standing field.
    calls.lap(feed.pass(3, 7000, 7000)); // its only lap
    for (std::int32_t t = 100; t < 60000; t += 7000)
        calls.lap(feed.pass(1, t, t));
    TickEvent tick;
    tick.linkUp = true;
    tick.at = 60000;
    EXPECT_EQ(joined(calls.tick(tick)), "");
}

TEST(RaceCalls, AJumpStartWhosePassageDidNotCount) {
    // The unit's clock went back at the crossing: it is still a crossing.
    RaceCalls calls;
    calls.begin(race(10));
    Feed feed;
    LapEvent e = feed.pass(3, 500, 500, true);
    // Cleared after Feed has built the event, so the jump start flag has to be enough for the call
    // by itself.
    e.counted = false;
    EXPECT_EQ(joined(calls.lap(e)), "Frühstart Auto 3");
}

TEST(RaceCalls, AStoppedCarThatDrivesOnCanStopAgain) {
    RaceCalls calls;
    calls.begin(race(50));
    Feed feed;
    for (std::int32_t t = 0; t <= 14000; t += 7000) {
        calls.lap(feed.pass(3, t, t));
        calls.lap(feed.pass(1, t + 100, t + 100));
    }
    calls.lap(feed.pass(1, 21100, 21100));
    calls.lap(feed.pass(1, 28100, 28100));
    calls.lap(feed.pass(1, 35100, 35100));
    TickEvent tick;
    tick.linkUp = true;
    tick.at = 35200;
    EXPECT_EQ(joined(calls.tick(tick)), "Auto 3 steht");
    // This crossing ends the stop already announced. The lap it closes took 22000, yet it must not
    // stretch the limit: at 57100 car 3 has been away for 21100, while three times 22000 would
    // delay the call until 102000.
    calls.lap(feed.pass(3, 36000, 36000));
    calls.lap(feed.pass(1, 42100, 42100));
    calls.lap(feed.pass(1, 49100, 49100));
    calls.lap(feed.pass(1, 56100, 56100));
    tick.at = 57100;
    EXPECT_EQ(joined(calls.tick(tick)), "Auto 3 steht");
}
