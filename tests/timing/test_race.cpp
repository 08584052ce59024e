/*
 * Checks the rules of a race by replaying crossings, ticks and resets with made-up times. Helpers
 * turn a list of steps into what the Race reported and how it ended, so that many rules fit in one
 * table. Two clocks run through the steps: the unit's, which stamps a crossing, and the window's,
 * which is passed along and moves on when no car crosses. Longer tests follow single races to
 * check frozen results, open places and the news of the end; the last ones check the time left and
 * the texts.
 */
#include "timing/race.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using namespace timing;

namespace {

// One list can mix the three kinds. The replay looks at kind and uses the fields that belong to
// it, so the others can keep their defaults.
struct Step {
    enum Kind { Pass, Tick, Reset } kind = Pass;
    int car = 0;
    std::int32_t laps = 0;
    std::int32_t unit = 0; // the unit's clock
    Race::Millis now = 0;  // the window's clock
    bool linkUp = true;
};

Step pass(int car, std::int32_t laps, std::int32_t unit, Race::Millis now) {
    return {Step::Pass, car, laps, unit, now, true};
}
// A false link stands for a lost connection; while it lasts, the waiting time after the winner
// doesn't run out.
Step tick(Race::Millis now, bool linkUp = true) {
    return {Step::Tick, 0, 0, 0, now, linkUp};
}
Step reset() {
    return {Step::Reset};
}

// What the steps said, "L" for the last lap and "car:place" for each place
// that became final, and the classification, "-" after a car that did not
// finish.
struct Outcome {
    std::string news;
    RacePhase phase = RacePhase::Practice;
    std::string classification;
};

// Plays the steps into a new Race and gathers the news in the order it came. The phase and the
// classification are read once at the end, so a change in between shows only through the news.
Outcome run(RaceRule rule, const std::vector<Step>& steps) {
    Race race(rule);
    Outcome out;
    const auto say = [&](const std::string& word) {
        out.news.append(out.news.empty() ? "" : " ").append(word);
    };
    for (const Step& step : steps) {
        RaceNews news;
        if (step.kind == Step::Pass)
            news = race.passage(CarResult{step.car, step.laps, step.unit, 0, 0, false}, step.now);
        else if (step.kind == Step::Tick)
            news = race.tick(step.now, step.linkUp);
        else
            race.reset();
        // Said before the finals of the same step, so a crossing that reports the last lap and
        // settles the winner reads L 1:1. That order comes from here, not from the race.
        if (news.lastLap)
            say("L");
        // One crossing can settle several places, as when the car on the lead lap comes in and two
        // lapped cars that waited for it become final too.
        for (const FinalPlace& final : news.finals)
            say(std::to_string(final.car) + ":" + std::to_string(final.place));
    }
    out.phase = race.phase();
    for (const Placing& p : race.classification())
        out.classification.append(out.classification.empty() ? "" : " ")
            .append(std::to_string(p.result.car))
            .append(p.finished ? "" : "-");
    return out;
}

const char* nameOf(RacePhase phase) {
    switch (phase) {
    case RacePhase::Practice:
        return "Practice";
    case RacePhase::Running:
        return "Running";
    case RacePhase::LastLap:
        return "LastLap";
    case RacePhase::Finishing:
        return "Finishing";
    case RacePhase::Over:
        return "Over";
    }
    return "?";
}

// The first number is laps, the second minutes; a 0 switches that limit off.
constexpr RaceRule ThreeLaps{3, 0};
constexpr RaceRule OneMinute{0, 1};

} // namespace

// A place becomes final only when no car still in the race can come in ahead of it. With the
// winner on 3 laps and car 3 in with 2, a car 2 that has done 2 laps can still reach 3, so car 3's
// place waits for car 2's crossing.
TEST(Race, Rules) {
    struct Case {
        const char* what;
        RaceRule rule;
        // In many rows the unit's clock is 1000 ahead of the window's. Rows where that gap
        // changes, or where the unit's clock jumps back, show which of the two clocks a rule
        // depends on.
        std::vector<Step> steps;
        Outcome expected;
    };
    // The minute counts from the first crossing on the unit's clock: from 1000, a crossing at
    // 60999 is 59999 ms in and doesn't finish, one at 61000 does. The wait after the winner ends
    // 30000 ms after the latest crossing on the window's clock: with a crossing at 13000, the tick
    // at 43000 ends it. A last tick without the link at 20000 puts the end at 50000. Across the
    // wrap, INT_MAX - 10000 to INT_MIN + 50000 is 60001 ms, just over the minute.
    const Case cases[] = {
        {"practice: nothing is raced",
         {},
         {pass(1, 0, 1000, 0), pass(1, 5, 30000, 29000)},
         {"", RacePhase::Practice, ""}},
        {"lap race: the first to three laps wins, the other at its next crossing",
         ThreeLaps,
         {pass(1, 0, 1000, 0), pass(2, 0, 1200, 200), pass(1, 1, 5000, 4000),
          pass(2, 1, 5400, 4400), pass(1, 2, 9000, 8000), pass(2, 2, 9500, 8500),
          pass(1, 3, 13000, 12000), pass(2, 3, 13600, 12600)},
         {"L 1:1 2:2", RacePhase::Over, "1 2"}},
        {"lap race: a lapped car finishes at its next crossing, fewer laps behind",
         ThreeLaps,
         {pass(1, 0, 1000, 0), pass(2, 0, 1200, 200), pass(1, 1, 5000, 4000),
          pass(1, 2, 9000, 8000), pass(2, 1, 9500, 8500), pass(1, 3, 13000, 12000),
          pass(2, 2, 16000, 15000)},
         {"L 1:1 2:2", RacePhase::Over, "1 2"}},
        {"one lap: the last lap begins at the first crossing",
         {1, 0},
         {pass(4, 0, 800, 0), pass(4, 1, 5000, 4200)},
         {"L 4:1", RacePhase::Over, "4"}},
        {"finished cars drive on without changing the classification",
         ThreeLaps,
         {pass(1, 0, 1000, 0), pass(2, 0, 1200, 200), pass(1, 2, 9000, 8000),
          pass(1, 3, 13000, 12000), pass(1, 4, 17000, 16000), pass(1, 5, 21000, 20000)},
         {"L 1:1", RacePhase::Finishing, "1 2-"}},
        {"finished by laps, then who crossed first: a car on the lead lap passes a lapped one",
         ThreeLaps,
         {pass(1, 0, 1000, 0), pass(2, 0, 1100, 100), pass(3, 0, 1200, 200), pass(1, 2, 9000, 8000),
          pass(2, 2, 9200, 8200), pass(3, 1, 9300, 8300), pass(1, 3, 13000, 12000),
          pass(3, 2, 13100, 12100), pass(2, 3, 13200, 12200)},
         {"L 1:1 2:2 3:3", RacePhase::Over, "1 2 3"}},
        {"a lapped car's place is final at once when every car still in the race is further "
         "behind",
         ThreeLaps,
         {pass(1, 0, 1000, 0), pass(2, 0, 1100, 100), pass(3, 0, 1200, 200), pass(1, 2, 9000, 8000),
          pass(2, 1, 9200, 8200), pass(3, 0, 9300, 8300), pass(1, 3, 13000, 12000),
          pass(2, 2, 13100, 12100), pass(3, 1, 13200, 12200)},
         {"L 1:1 2:2 3:3", RacePhase::Over, "1 2 3"}},
        {"two lapped cars wait for the car on the lead lap, then both are final with its finish",
         ThreeLaps,
         {pass(1, 0, 1000, 0), pass(2, 0, 1100, 100), pass(3, 0, 1200, 200), pass(4, 0, 1300, 300),
          pass(1, 2, 9000, 8000), pass(2, 2, 9200, 8200), pass(3, 1, 9300, 8300),
          pass(4, 1, 9400, 8400), pass(1, 3, 13000, 12000), pass(3, 2, 13100, 12100),
          pass(4, 2, 13150, 12150), pass(2, 3, 13200, 12200)},
         {"L 1:1 2:2 3:3 4:4", RacePhase::Over, "1 2 3 4"}},
        {"the unit's clock goes back during the finish: the first car in stays the winner",
         ThreeLaps,
         {pass(1, 0, 1000, 0), pass(2, 0, 1500, 500), pass(1, 2, 13000, 12000),
          pass(2, 2, 14500, 13500), pass(1, 3, 19000, 18000), pass(2, 3, 3200, 21000)},
         {"L 1:1 2:2", RacePhase::Over, "1 2"}},
        {"time race: only the leader's crossing after the minute finishes",
         OneMinute,
         {pass(1, 0, 1000, 0), pass(2, 0, 1100, 100), pass(3, 0, 1200, 200),
          pass(1, 9, 58000, 57000), pass(2, 9, 59000, 58000), pass(3, 5, 61500, 60500),
          pass(1, 10, 62000, 61000), pass(2, 10, 62500, 61500), pass(3, 6, 63000, 62000)},
         {"L 1:1 2:2 3:3", RacePhase::Over, "1 2 3"}},
        {"time race: a lapped car that draws level on laps is not the leader",
         OneMinute,
         {pass(1, 0, 1000, 0), pass(2, 0, 1100, 100), pass(1, 10, 59000, 58000),
          pass(2, 9, 59500, 58500), pass(2, 10, 61500, 60500), pass(1, 11, 63000, 62000),
          pass(2, 11, 65000, 64000)},
         {"L 1:1 2:2", RacePhase::Over, "1 2"}},
        {"time race: the minute is up on the unit's clock, whatever the window's says",
         OneMinute,
         {pass(1, 0, 1000, 0), pass(1, 9, 60999, 90000), pass(1, 10, 61000, 90001)},
         {"L 1:1", RacePhase::Over, "1"}},
        {"time race: the unit's clock says the time is up before the window's estimate: the "
         "last lap is news before the finish",
         OneMinute,
         {pass(1, 0, 1000, 0), pass(2, 0, 1100, 100), pass(1, 9, 58000, 50000), tick(51000),
          pass(1, 10, 63000, 51500), pass(2, 9, 63500, 52000)},
         {"L 1:1 2:2", RacePhase::Over, "1 2"}},
        {"time race: the last lap begins when the time runs out between crossings",
         OneMinute,
         {pass(1, 0, 1000, 0), pass(1, 9, 55000, 54000), tick(59999), tick(60000), tick(60400),
          pass(1, 10, 62000, 61000)},
         {"L 1:1", RacePhase::Over, "1"}},
        {"time race: a car that overtakes on the lead lap is the leader",
         OneMinute,
         {pass(1, 0, 1000, 0), pass(2, 0, 1100, 100), pass(1, 9, 58000, 57000),
          pass(2, 10, 61500, 60500), pass(1, 10, 62000, 61000)},
         {"L 2:1 1:2", RacePhase::Over, "2 1"}},
        {"over 30 s after the winner without a crossing: the stopped car where it stands",
         ThreeLaps,
         {pass(1, 0, 1000, 0), pass(2, 0, 1100, 100), pass(3, 0, 1200, 200), pass(2, 1, 6000, 5000),
          pass(1, 3, 13000, 12000), pass(3, 1, 14000, 13000), tick(42999), tick(43000)},
         {"1:1 3:2", RacePhase::Over, "1 3 2-"}},
        {"the quiet ends 30 s after the latest crossing, not after the winner",
         ThreeLaps,
         {pass(1, 0, 1000, 0), pass(2, 0, 1100, 100), pass(3, 0, 1200, 200),
          pass(1, 3, 13000, 12000), tick(30000), pass(3, 1, 32000, 31000), tick(60999)},
         {"1:1 3:2", RacePhase::Finishing, "1 3 2-"}},
        {"a lost link holds the quiet: passages after the replug count in their real order",
         ThreeLaps,
         {pass(1, 0, 1000, 0), pass(2, 0, 1100, 100), pass(3, 0, 1200, 200),
          pass(1, 3, 13000, 12000), tick(14000, false), tick(50000, false), tick(79999),
          pass(3, 2, 14500, 80000), pass(2, 2, 15000, 80400)},
         {"1:1 3:2 2:3", RacePhase::Over, "1 3 2"}},
        {"a link lost without a replug: the quiet runs from the link's return",
         ThreeLaps,
         {pass(1, 0, 1000, 0), pass(2, 0, 1100, 100), pass(1, 3, 13000, 12000), tick(20000, false),
          tick(49999), tick(50000)},
         {"1:1", RacePhase::Over, "1 2-"}},
        {"same tick: the first handed over wins, equal times keep that order",
         ThreeLaps,
         {pass(2, 0, 1000, 0), pass(1, 0, 1000, 400), pass(2, 3, 13000, 12000),
          pass(1, 3, 13000, 12400)},
         {"2:1 1:2", RacePhase::Over, "2 1"}},
        {"across the 32-bit wrap the finishes stand as they arrived",
         ThreeLaps,
         {pass(3, 0, INT_MAX - 14000, 0), pass(1, 0, INT_MAX - 13800, 200),
          pass(2, 0, INT_MAX - 13700, 300), pass(3, 3, INT_MAX - 500, 13500),
          pass(2, 2, INT_MAX - 100, 14500), pass(1, 2, INT_MIN + 500, 14600)},
         {"3:1 2:2 1:3", RacePhase::Over, "3 2 1"}},
        {"finishes on equal laps stand as they arrived, whatever the unit's times say",
         ThreeLaps,
         {pass(3, 0, 1000, 0), pass(1, 0, 1200, 200), pass(2, 0, 1300, 300),
          pass(3, 3, 13000, 12500), pass(1, 2, 14000, 13000), pass(2, 2, 13900, 13100)},
         {"3:1 1:2 2:3", RacePhase::Over, "3 1 2"}},
        {"time race across the 32-bit wrap",
         OneMinute,
         {pass(1, 0, INT_MAX - 10000, 0), pass(1, 9, INT_MIN + 40000, 50000),
          pass(1, 10, INT_MIN + 50000, 60000)},
         {"L 1:1", RacePhase::Over, "1"}},
        {"a reset during the finish starts a new race",
         ThreeLaps,
         {pass(1, 0, 1000, 0), pass(2, 0, 1100, 100), pass(1, 3, 13000, 12000), reset(),
          pass(2, 0, 500, 14000), pass(2, 1, 4500, 18000), tick(60000)},
         {"1:1", RacePhase::Running, "2-"}},
        {"after a reset the last lap is said again",
         {1, 0},
         {pass(1, 0, 1000, 0), reset(), pass(1, 0, 900, 3000)},
         {"L L", RacePhase::LastLap, "1-"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome out = run(c.rule, c.steps);
        EXPECT_EQ(out.news, c.expected.news);
        // Compares names instead of enumerators, so a failure prints a word such as Running.
        EXPECT_STREQ(nameOf(out.phase), nameOf(c.expected.phase));
        EXPECT_EQ(out.classification, c.expected.classification);
    }
}

TEST(Race, FinishedCarsKeepTheirResultAtTheFinish) {
    Race race(ThreeLaps);
    race.passage(CarResult{1, 0, 1000, 0, 0, false}, 0);
    race.passage(CarResult{2, 0, 1100, 0, 0, false}, 100);
    // Car 1 finishes here with three laps and a best lap of 3900. Its next passage brings a fourth
    // lap of 3500, faster than that, and the checks show that none of it reaches the result.
    race.passage(CarResult{1, 3, 13000, 4000, 3900, true}, 12000);
    race.passage(CarResult{1, 4, 16500, 3500, 3500, true}, 15500);
    const std::vector<Placing> placings = race.classification();
    ASSERT_EQ(placings.size(), 2u);
    EXPECT_EQ(placings[0].result.laps, 3);
    EXPECT_EQ(placings[0].result.latestPassage, 13000);
    EXPECT_EQ(placings[0].result.bestLap, 3900);
    // winner() gives the car's number, not its index in the classification, which is 0 here.
    EXPECT_EQ(race.winner(), 1);
}

// The end of the race is news once, with the places it settles; a reset or
// a close after the winner settles the rest.
TEST(Race, TheEndIsNewsOnceWithEveryPlaceFinal) {
    Race race(ThreeLaps);
    const auto at = [](int car, std::int32_t laps, std::int32_t unit) {
        return CarResult{car, laps, unit, 0, 0, false};
    };
    race.passage(at(1, 0, 1000), 0);
    race.passage(at(2, 0, 1100), 100);
    race.passage(at(3, 0, 1200), 200);
    // Puts car 2 on one completed lap, the same count car 3 will finish with. A further crossing
    // would give car 2 two laps and put it ahead, which is what keeps car 3's place open.
    race.passage(at(2, 1, 6000), 5000);
    RaceNews news = race.passage(at(1, 3, 13000), 12000);
    EXPECT_TRUE(news.finished);
    EXPECT_EQ(news.place, 1);
    EXPECT_FALSE(news.ended);
    news = race.passage(at(3, 1, 14000), 13000);
    EXPECT_TRUE(news.finished) << "car 3 a lap down takes the flag";
    EXPECT_FALSE(news.place) << "car 2 still drives on its lap: car 3's place is open";
    EXPECT_TRUE(news.finals.empty());
    // While places are open, shownPlacings puts car 2, still driving, ahead of car 3, and gives 0
    // to a place that isn't settled.
    const std::vector<Placing> shown = shownPlacings(race.classification());
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].place, 1);
    EXPECT_EQ(shown[1].result.car, 2) << "the car still driving will finish ahead of car 3";
    EXPECT_EQ(shown[1].place, 0);
    EXPECT_EQ(shown[2].result.car, 3);
    EXPECT_EQ(shown[2].place, 0) << "no place is shown that could change";
    EXPECT_TRUE(shown[2].finished);
    // Car 3 crossed at 13000, so 42999 is 29999 ms of quiet, one millisecond short of the end.
    EXPECT_TRUE(race.tick(42999, true).finals.empty());
    news = race.tick(43000, true);
    EXPECT_TRUE(news.ended) << "the quiet after the winner ran out";
    // Only car 3 is listed: car 1's place was news when it won, and car 2 didn't finish, so it
    // stands in the classification without news of a place.
    ASSERT_EQ(news.finals.size(), 1u);
    EXPECT_EQ(news.finals[0].car, 3);
    EXPECT_EQ(news.finals[0].place, 2) << "the car that stopped stands behind it";
    EXPECT_FALSE(race.tick(43400, true).ended) << "said once";
    // The place of car 2 is final as well, although that car didn't finish: after the end no place
    // can change.
    for (const Placing& p : race.classification())
        EXPECT_TRUE(p.final) << "car " << p.result.car;

    // The same race up to the same open place, ended by close() instead of by waiting. It needs a
    // new object because the first race is already over.
    Race reset(ThreeLaps);
    reset.passage(at(1, 0, 1000), 0);
    reset.passage(at(2, 0, 1100), 100);
    reset.passage(at(3, 0, 1200), 200);
    reset.passage(at(2, 1, 6000), 5000);
    reset.passage(at(1, 3, 13000), 12000);
    reset.passage(at(3, 1, 14000), 13000);
    news = reset.close();
    EXPECT_TRUE(news.ended) << "a reset after the winner ends the race";
    ASSERT_EQ(news.finals.size(), 1u);
    EXPECT_EQ(news.finals[0].place, 2);
    EXPECT_TRUE(reset.close().finals.empty()) << "closed once";
    // One car has crossed but nobody has won, so there is nothing to settle and closing reports no
    // end.
    Race brokenOff(ThreeLaps);
    brokenOff.passage(at(1, 0, 1000), 0);
    EXPECT_FALSE(brokenOff.close().ended) << "a race without a winner has no result";
}

// What the board shows of a time race's time left never rises: a unit
// whose passages come late (the timer held, the cable out) puts the latest
// passage behind the window's estimate.
TEST(Race, TimeLeftNeverRises) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<std::pair<Race::Millis, Race::Millis>> expected; // now, time left
    };
    // Time left starts at 60000. In the first row the window's clock has it at 40000 by 20000,
    // while the late passage, 4000 ms into the race by its own stamp, would allow 56000; the lower
    // value stands and runs on to 39600 at 20400. In the third row the passage is 30000 ms in at
    // window time 20000, so the time left drops from 40000 to 30000 at once.
    const Case cases[] = {
        {"the timer held for 14 s, then the kept passages",
         {pass(1, 0, 1000, 0), tick(6000), pass(1, 1, 5000, 20000), pass(1, 2, 9000, 20400)},
         {{20400, 40000 - 400}, {21000, 39000}, {30000, 30000}}},
        {"the cable out for 6 s",
         {pass(1, 0, 1000, 0), pass(1, 5, 40000, 39000), tick(40000, false), tick(46000, false),
          pass(1, 6, 44000, 46400)},
         {{46400, 60000 - 46400}, {47000, 13000}}},
        {"a passage ahead of the estimate takes it down",
         {pass(1, 0, 1000, 0), pass(1, 5, 31000, 20000)},
         {{20000, 30000}, {21000, 29000}}},
        {"a reset starts it over",
         {pass(1, 0, 1000, 0), tick(30000), reset(), pass(1, 0, 500, 31000)},
         {{31000, 60000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Race race(OneMinute);
        // The full minute is the upper bound before the first step, and again after a reset, where
        // a rise back to 60000 is right.
        Race::Millis shown = 60000;
        for (const Step& step : c.steps) {
            if (step.kind == Step::Pass)
                race.passage(CarResult{step.car, step.laps, step.unit, 0, 0, false}, step.now);
            else if (step.kind == Step::Tick)
                race.tick(step.now, step.linkUp);
            else
                race.reset();
            if (step.kind != Step::Reset) {
                const Race::Millis left = race.remaining(step.now).value_or(-1);
                EXPECT_LE(left, shown) << "at " << step.now;
                shown = left;
            } else {
                shown = 60000;
            }
        }
        // Times after the last step have no passage or tick of their own, so the estimate has to
        // run on by the window's clock alone and fall as fast as that clock moves.
        for (const auto& [now, left] : c.expected)
            EXPECT_EQ(race.remaining(now), left) << "at " << now;
    }
}

TEST(Race, Line) {
    struct Case {
        const char* what;
        RaceRule rule;
        std::vector<Step> steps;
        Race::Millis now;
        std::string line;
    };
    // The lap shown is the one being driven, so 11 completed laps of 20 read as Runde 12. For the
    // clock, 408000 ms of 600000 are gone at the latest passage; 400 ms later 191600 are left,
    // which round up to 192 s, 3:12. Before the first crossing the clock doesn't run, so at 5000
    // the full 10:00 still stands. The wrapped row has the same 408000: 2147300000 + 408000 -
    // 4294967296 = -2147259296.
    const Case cases[] = {
        {"practice shows no line", {}, {pass(1, 0, 1000, 0)}, 0, ""},
        {"before the first crossing", {20, 0}, {}, 0, "Runde 0 von 20"},
        {"the leader's lap being driven",
         {20, 0},
         {pass(1, 0, 1000, 0), pass(1, 11, 90000, 89000)},
         89000,
         "Runde 12 von 20"},
        {"the last lap",
         ThreeLaps,
         {pass(1, 0, 1000, 0), pass(1, 2, 9000, 8000)},
         8000,
         "Schlussrunde"},
        {"the winner is in",
         ThreeLaps,
         {pass(1, 0, 1000, 0), pass(2, 0, 1100, 0), pass(1, 3, 13000, 12000)},
         12000,
         "Zieleinlauf"},
        {"all are in",
         ThreeLaps,
         {pass(1, 0, 1000, 0), pass(1, 3, 13000, 12000)},
         12000,
         "Rennen beendet"},
        {"a time race before the first crossing", {0, 10}, {}, 5000, "noch 10:00"},
        // 3:12 left at the latest passage, 0.4 s later on the window's clock.
        {"time left: the unit's clock run on by the window's",
         {0, 10},
         {pass(1, 0, 1000, 0), pass(1, 90, 409000, 408000)},
         408400,
         "noch 3:12"},
        {"a time race's last lap", OneMinute, {pass(1, 0, 1000, 0)}, 0, "noch 1:00"},
        // 408 s on the unit's clock from 2147300000, past its wrap at 2^31.
        {"time left across the wrap of the unit's clock",
         {0, 10},
         {pass(1, 0, 2147300000, 0), pass(1, 90, -2147259296, 408000)},
         408400,
         "noch 3:12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Race race(c.rule);
        // Plays each step as a passage, whatever its kind, so this table can hold crossings only.
        for (const Step& step : c.steps)
            race.passage(CarResult{step.car, step.laps, step.unit, 0, 0, false}, step.now);
        EXPECT_EQ(raceLine(race, c.now), c.line);
    }
}

TEST(Race, Words) {
    EXPECT_EQ(resultWords({{2, 2, "Ben"}, {1, 1, "Anna"}, {4, 4, "Tom"}, {3, 3, "Lena"}}),
              "Rennen beendet: Erster Anna, Zweiter Ben, Dritter Lena")
        << "the first three, by place";
    EXPECT_EQ(resultWords({{1, 1, "Anna"}}), "Rennen beendet: Erster Anna");
    EXPECT_EQ(finishWords("Anna", 1), "Anna gewinnt");
    EXPECT_EQ(finishWords("Bert", 2), "Bert, Platz 2");
    EXPECT_EQ(minutesText(192000), "3:12");
    // Part of a second rounds up: 191001 ms become 192 s, which is 3 * 60 + 12. So the clock
    // reaches 0:00 only when nothing is left, not during the last second.
    EXPECT_EQ(minutesText(191001), "3:12");
    EXPECT_EQ(minutesText(600000), "10:00");
    EXPECT_EQ(minutesText(0), "0:00");
    EXPECT_EQ(minutesText(10000), "0:10") << "ten seconds take no leading zero";
    EXPECT_EQ(minutesText(9001), "0:10");
    EXPECT_EQ(minutesText(9000), "0:09");
    EXPECT_EQ(minutesText(70000), "1:10");
}
