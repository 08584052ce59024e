// The run of the timing: each passage, reset and tick through the real car
// table, lap evaluation and race, and the one event each makes for every view.
#include "timing/run.h"

#include "support/ProgrammeDrive.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

namespace {

using timing::LapEvent;
using timing::Passage;
using timing::RacePhase;
using timing::RaceRule;

// What a passage's event says, in the order of a trace: "c" counted or "x"
// not, the lap, the lap count, the best lap before and after ("-" for
// none), "*" for a new best lap, "+" when it completes a lap.
std::string traceOf(const LapEvent& e) {
    // The flag decides, not the number: a car without a best lap prints "-" whatever its best-lap
    // field holds.
    const auto best = [](bool has, std::int32_t ms) { return has ? std::to_string(ms) : "-"; };
    // The ">" only separates before from after, so "->-" means none before and none after, and
    // "->7500" a first best lap. Passages at 0, 8000 and 15500 end in "c 7500 #2 ->7500 * +".
    return std::string(e.counted ? "c " : "x ") + std::to_string(e.lap) + " #" +
           std::to_string(e.lapCount) + " " + best(e.hadBestLap, e.bestLapBefore) + ">" +
           best(e.hasBestLap, e.bestLap) + (e.newBestLap() ? " *" : "") +
           (e.completesLap() ? " +" : "");
}

// Covers how a lap is reckoned from two unit times, when it counts, and when it becomes the best
// lap.
TEST(Run, EachPassageAsItsEvent) {
    struct Case {
        const char* what;
        std::vector<std::int32_t> times; // car 1's passages after a reset
        std::vector<std::string> events;
    };
    // Two cases are worth working out. After 8000 a passage at 7000 gives -1000 and counts
    // nothing, yet 14500 is then timed from 7000 and gives 7500. Across the wrap, INT_MAX - 2000
    // to INT_MIN + 5000 is 2000 + 1 + 5000 = 7001 ms.
    const Case cases[] = {
        {"the first passage starts the clock: its time against 0, no lap",
         {123456},
         {"c 123456 #0 ->-"}},
        {"the second is the first lap, never a best lap",
         {123456, 131456},
         {"c 123456 #0 ->-", "c 8000 #1 ->- +"}},
        {"the third is the first best lap",
         {0, 8000, 15500},
         {"c 0 #0 ->-", "c 8000 #1 ->- +", "c 7500 #2 ->7500 * +"}},
        {"a slower lap keeps the best; a faster one replaces it",
         {0, 8000, 15500, 23500, 30500},
         {"c 0 #0 ->-", "c 8000 #1 ->- +", "c 7500 #2 ->7500 * +", "c 8000 #3 7500>7500 +",
          "c 7000 #4 7500>7000 * +"}},
        {"equalling the best is no new best",
         {0, 8000, 15500, 23000},
         {"c 0 #0 ->-", "c 8000 #1 ->- +", "c 7500 #2 ->7500 * +", "c 7500 #3 7500>7500 +"}},
        {"a telegram read twice and a clock gone back count nothing; the next lap runs from "
         "the last of them",
         {0, 8000, 8000, 7000, 14500},
         {"c 0 #0 ->-", "c 8000 #1 ->- +", "x 0 #1 ->-", "x -1000 #1 ->-", "c 7500 #2 ->7500 * +"}},
        {"a passage at 0 ms on the first passage after a reset counts", {0}, {"c 0 #0 ->-"}},
        {"across the unit's 32-bit clock wrap a lap is a lap",
         {INT_MAX - 2000, INT_MIN + 5000, INT_MIN + 12500},
         {"c " + std::to_string(INT_MAX - 2000) + " #0 ->-", "c 7001 #1 ->- +",
          "c 7500 #2 ->7500 * +"}},
    };
    for (const Case& c : cases) {
        // A fresh run for each case keeps lap counts and best laps from leaking into the next one.
        timing::Run run;
        // The reset puts the lap count at -1, so the first passage brings it to 0. Without it the
        // first passage would already read as lap 1.
        run.reset(0);
        std::vector<std::string> events;
        // The owner's clock stays at 0 for all passages: the laps must come out of the unit's
        // times alone.
        for (const std::int32_t time : c.times)
            events.push_back(traceOf(run.passage({1, time}, "Anna", 0)));
        // Comparing the whole list catches a wrong event anywhere in the sequence and prints both
        // lists on failure.
        EXPECT_EQ(events, c.events) << c.what;
    }
}

// Follows one car through a counted lap, a repeated telegram, a clock gone back and the next lap,
// comparing the event's result with the car's record along the way.
TEST(Run, TheEventCarriesTheCarsResultAndTheTableAgrees) {
    timing::Run run;
    run.reset(0);
    run.passage({3, 1000}, "Cleo", 10);
    // 9000 - 1000 = 8000 is the car's first lap, which is kept as the last lap but does not
    // qualify as a best lap.
    LapEvent e = run.passage({3, 9000}, "Cleo", 20);
    EXPECT_EQ(e.car, 3);
    EXPECT_EQ(e.unitTime, 9000);
    EXPECT_EQ(e.driver, "Cleo");
    EXPECT_EQ(e.at, 20);
    EXPECT_EQ(e.result.car, 3);
    EXPECT_EQ(e.result.laps, 1);
    EXPECT_EQ(e.result.latestPassage, 9000);
    EXPECT_EQ(e.result.lastLap, 8000);
    EXPECT_FALSE(e.result.hasBestLap);
    EXPECT_EQ(run.lastLap(3), 8000);
    EXPECT_EQ(run.cars()[3].LapCount, 1);
    EXPECT_EQ(run.cars()[3].PrevPassTime, 9000);

    // The same unit time again makes a lap of 0 ms, which is not counted; lap count and last lap
    // must stay as they were.
    e = run.passage({3, 9000}, "Cleo", 30);
    EXPECT_FALSE(e.counted);
    EXPECT_EQ(e.result.latestPassage, 9000) << "the next lap is timed from it";
    EXPECT_EQ(e.result.laps, 1) << "no lap";
    EXPECT_EQ(e.result.lastLap, 8000) << "the last lap stays";
    // An earlier time is not counted either, but it does become the point from which the next lap
    // is timed.
    e = run.passage({3, 8500}, "Cleo", 40);
    EXPECT_FALSE(e.counted);
    EXPECT_EQ(e.result.latestPassage, 8500);
    EXPECT_EQ(run.cars()[3].PassTime, 8500);
    // The previous passage moves with the uncounted one. If it stayed at 9000, the next lap would
    // come out 500 ms short.
    EXPECT_EQ(run.cars()[3].PrevPassTime, 8500);
    EXPECT_EQ(run.lastLap(3), 8000);

    // 15500 - 8500 = 7000. As the second counted lap it is the first that may be a best lap.
    e = run.passage({3, 15500}, "Cleo", 50);
    EXPECT_EQ(e.result.laps, 2);
    EXPECT_EQ(e.result.lastLap, 7000);
    EXPECT_TRUE(e.result.hasBestLap);
    EXPECT_EQ(e.result.bestLap, 7000);
    EXPECT_EQ(run.cars()[3].BestLap, 7000);

    // The reset's -1 is what tells a car that has not passed from one that has started its first
    // lap at 0.
    for (const int other : {1, 2, 4, 8})
        EXPECT_EQ(run.cars()[other].LapCount, -1) << "car " << other << " has not passed";
    // Car numbers on both sides of the table are asked for, and each must give 0 rather than
    // another car's lap.
    EXPECT_EQ(run.lastLap(0), 0) << "outside the table";
    EXPECT_EQ(run.lastLap(9), 0) << "outside the table";
}

// Pins down the state before any reset: the lap count begins at 0 instead of -1, so the very first
// passage counts as a lap, timed against 0.
TEST(Run, BeforeTheFirstResetTheTableHoldsZeros) {
    timing::Run run;
    EXPECT_EQ(run.cars()[1].LapCount, 0);
    const LapEvent e = run.passage({1, 5000}, "Anna", 0);
    EXPECT_TRUE(e.counted);
    EXPECT_EQ(e.lapCount, 1) << "counted on from the zeros, as the table always did";
    EXPECT_EQ(e.lap, 5000);
}

// A reset has to clear the car records, the last laps and the race together; if one were left
// behind, the next race would begin with remains of the old one.
TEST(Run, OneResetForTheTableTheLastLapsAndTheRace) {
    // The rule's first number is the laps, the second the minutes; 0 leaves that limit out.
    timing::Run run(RaceRule{2, 0});
    run.reset(0);
    run.passage({1, 1000}, "Anna", 100);
    run.passage({1, 9000}, "Anna", 200);
    run.passage({2, 1500}, "Ben", 250);
    // Car 1's third passage completes its second lap (8000, then 7000 ms) and so meets the rule of
    // two laps.
    const LapEvent finish = run.passage({1, 16000}, "Anna", 300);
    ASSERT_EQ(finish.race.place, 1) << "two laps: car 1 wins";
    EXPECT_EQ(finish.raceNow.winner(), 1);
    EXPECT_EQ(finish.raceNow.phase(), RacePhase::Finishing);

    // The event holds two races: the one just ended, with its winner and both cars, and the new
    // one under the same rule.
    const timing::ResetEvent reset = run.reset(400);
    EXPECT_EQ(reset.at, 400);
    EXPECT_EQ(reset.ended.winner(), 1) << "the race that ended, whole";
    EXPECT_EQ(reset.ended.classification().size(), 2u);
    EXPECT_EQ(reset.raceNow.phase(), RacePhase::Running);
    EXPECT_FALSE(reset.raceNow.winner());
    EXPECT_EQ(reset.raceNow.rule().laps, 2) << "the same rule";
    EXPECT_FALSE(run.race().winner());
    // The loop takes in the cars that did not drive as well, since the reset must bring all
    // records to the same starting values.
    for (int car = timing::FirstCar; car <= timing::LastCar; ++car) {
        const timing::TCars& record = run.cars()[car];
        EXPECT_EQ(record.LapCount, -1) << "car " << car;
        EXPECT_EQ(record.BestLap, timing::NoBestLap) << "car " << car;
        EXPECT_FALSE(record.HasBestLap) << "car " << car;
        EXPECT_EQ(record.PassTime, 0) << "car " << car;
        EXPECT_EQ(record.PrevPassTime, 0) << "car " << car;
        EXPECT_EQ(run.lastLap(car), 0) << "car " << car;
    }
    // From -1 back to 0: the passage starts the clock of the new race and completes no lap.
    EXPECT_EQ(run.passage({1, 50000}, "Anna", 500).lapCount, 0) << "a new race";
}

// The race must be told of counted passages alone. The first half checks this before there is a
// winner, the second after, when a mere crossing is enough to finish.
TEST(Run, OnlyCountedPassagesReachTheRace) {
    timing::Run run(RaceRule{1, 0});
    run.reset(0);
    run.passage({1, 1000}, "Anna", 0);
    // In a race of one lap, a repeated telegram taken for a crossing would make car 1 the winner
    // with a lap of 0 ms.
    const LapEvent again = run.passage({1, 1000}, "Anna", 10);
    EXPECT_FALSE(again.counted);
    EXPECT_FALSE(again.race.place) << "a telegram read twice finishes no one";
    EXPECT_FALSE(again.raceNow.winner());
    // 8000 - 1000 = 7000 is a real lap, so the same car now wins; the repeat before it did no
    // harm.
    const LapEvent lap = run.passage({1, 8000}, "Anna", 20);
    EXPECT_EQ(lap.race.place, 1);

    // After the winner every car finishes at its next crossing: a telegram
    // of another car read twice must not be that crossing.
    timing::Run race(RaceRule{1, 0});
    // A second run, as the first already has its winner.
    race.reset(0);
    race.passage({1, 1000}, "Anna", 0);
    race.passage({2, 1200}, "Ben", 0);
    // The rest has meaning only once car 1 has won, hence ASSERT.
    ASSERT_EQ(race.passage({1, 8000}, "Anna", 10).race.place, 1);
    // Ben's only unit time so far, 1200, comes again after the win. Passed on to the race, it
    // would finish him without a lap.
    const LapEvent twice = race.passage({2, 1200}, "Ben", 20);
    EXPECT_FALSE(twice.counted);
    EXPECT_FALSE(twice.race.place);
    // Index 1 is the second row, Ben behind the winner.
    EXPECT_EQ(twice.raceNow.classification().at(1).finished, false);
    // The later time 9000 is a true crossing and gives Ben second place.
    EXPECT_EQ(race.passage({2, 9000}, "Ben", 30).race.place, 2);
}

// Ticks move the race on when no car passes. Their event tells a change once, while the state
// itself can be read from the race it carries.
TEST(Run, TicksCarryTheRacesClock) {
    timing::Run run(RaceRule{0, 1}); // one minute
    run.reset(0);
    run.passage({1, 1000}, "Anna", 0);
    // Reset and first passage both stand at 0 on the owner's clock, so at 30000 half of the minute
    // is left and nothing changes.
    timing::TickEvent tick = run.tick(30000, true);
    EXPECT_FALSE(tick.race.lastLap);
    EXPECT_FALSE(tick.phaseChanged);
    EXPECT_EQ(tick.raceNow.remaining(30000), 30000);
    // Exactly 60000 ms is enough: the limit itself already counts as time up.
    tick = run.tick(60000, true);
    EXPECT_TRUE(tick.race.lastLap) << "the time is up: the leader's last lap";
    EXPECT_TRUE(tick.phaseChanged);
    EXPECT_EQ(tick.raceNow.phase(), RacePhase::LastLap);
    EXPECT_EQ(tick.at, 60000);
    EXPECT_TRUE(tick.linkUp);
    // The last lap and the phase change belong to the one tick that brought them, or a view would
    // announce them again and again. The link state is simply the one handed in.
    tick = run.tick(60400, false);
    EXPECT_FALSE(tick.race.lastLap) << "said once";
    EXPECT_FALSE(tick.phaseChanged);
    EXPECT_FALSE(tick.linkUp);

    // Without a rule the race is practice, which has no time limit: even 1000 seconds change no
    // phase.
    timing::Run practice;
    practice.reset(0);
    tick = practice.tick(1000000, true);
    EXPECT_FALSE(tick.phaseChanged);
    EXPECT_EQ(tick.raceNow.phase(), RacePhase::Practice);
}

// Ben stays under way and does not cross again, so no finish can close the race; the time without
// a passage has to.
TEST(Run, TheQuietAfterTheWinnerEndsTheRaceAtATick) {
    timing::Run run(RaceRule{1, 0});
    run.reset(0);
    run.passage({1, 1000}, "Anna", 0);
    run.passage({2, 1200}, "Ben", 0);
    ASSERT_EQ(run.passage({1, 8000}, "Anna", 1000).race.place, 1);
    // The quiet is measured from the winner's passage at 1000. One millisecond short of QuietEnd
    // nothing may happen; at QuietEnd itself the race is over.
    EXPECT_FALSE(run.tick(1000 + timing::Race::QuietEnd - 1, true).phaseChanged);
    const timing::TickEvent over = run.tick(1000 + timing::Race::QuietEnd, true);
    EXPECT_TRUE(over.phaseChanged);
    EXPECT_EQ(over.raceNow.phase(), RacePhase::Over);
}

// An evening of one session, started and its lights out at 6000 on the
// owner's clock.
timing::Run directed(std::vector<timing::Session> sessions = {timing::Session{}}) {
    timing::Run run;
    // The programme has to be in place before the start, which begins its first session.
    run.setProgramme(timing::Programme(std::move(sessions)));
    run.start(0);
    // The lights move on with the ticks, so the seconds are walked through one by one; the tick at
    // 7000 lies one second past the lights out.
    for (std::int64_t at = 1000; at <= 7000; at += 1000)
        run.tick(at, true);
    // EXPECT rather than ASSERT: googletest's ASSERT returns without a value and so cannot stand
    // in a function that returns a run.
    EXPECT_EQ(run.control().programme().state(), timing::SessionState::Running)
        << "the lights went out within 7 s";
    return run;
}

// A car's record as the table holds it: "#laps last best prev" ("-": no
// best lap).
std::string recordOf(const timing::Run& run, int car) {
    // Passages at 10000, 18000 and 25500 give "#2 7500 7500 25500". The last lap is asked of the
    // run, the other three values come from the car's record.
    const timing::TCars& r = run.cars()[car];
    return "#" + std::to_string(r.LapCount) + " " + std::to_string(run.lastLap(car)) + " " +
           (r.HasBestLap ? std::to_string(r.BestLap) : "-") + " " + std::to_string(r.PrevPassTime);
}

// An empty step stands for a strike, so no passage time has to be set aside as a marker.
constexpr std::optional<std::int32_t> Strike = std::nullopt;

// A strike must leave the car's record as if the struck lap had not been driven, which means
// finding the best lap, the last lap and the timing point again from what remains.
TEST(Run, AStruckLapIsTakenBackInTheTable) {
    struct Case {
        const char* what;
        std::vector<std::optional<std::int32_t>> steps; // car 1's passages; Strike
        std::vector<std::string> records;               // car 1 after each step
    };
    // In the first case the ghost at 27000 makes a lap of 1500. Once struck, 33000 is timed from
    // 25500 and gives 7500. In the last case the struck lap ends at 26000, but the clock has since
    // gone back to 22000, so 29000 gives 7000.
    const Case cases[] = {
        {"the ghost was the best lap: the best is the lap before, the next lap runs from the "
         "passage before the ghost",
         {10000, 18000, 25500, 27000, Strike, 33000},
         {"#0 10000 - 10000", "#1 8000 - 18000", "#2 7500 7500 25500", "#3 1500 1500 27000",
          "#2 7500 7500 25500", "#3 7500 7500 33000"}},
        {"the next best of the laps still counted, not the last",
         {10000, 18000, 25000, 33000, 39000, Strike},
         {"#0 10000 - 10000", "#1 8000 - 18000", "#2 7000 7000 25000", "#3 8000 7000 33000",
          "#4 6000 6000 39000", "#3 8000 7000 33000"}},
        {"a slower ghost leaves the best as it was",
         {10000, 18000, 25000, 34000, Strike},
         {"#0 10000 - 10000", "#1 8000 - 18000", "#2 7000 7000 25000", "#3 9000 7000 34000",
          "#2 7000 7000 25000"}},
        {"the ghost was the only lap that counted for the best: none is left",
         {10000, 18000, 25000, Strike},
         {"#0 10000 - 10000", "#1 8000 - 18000", "#2 7000 7000 25000", "#1 8000 - 18000"}},
        {"two strikes take two laps back; the first lap back to the first passage",
         {10000, 18000, 25000, 32500, Strike, Strike, Strike},
         {"#0 10000 - 10000", "#1 8000 - 18000", "#2 7000 7000 25000", "#3 7500 7000 32500",
          "#2 7000 7000 25000", "#1 8000 - 18000", "#0 10000 - 10000"}},
        {"the first passage starts lap 1: nothing to take back",
         {10000, Strike},
         {"#0 10000 - 10000", "#0 10000 - 10000"}},
        {"a telegram read twice before the ghost still counts nothing",
         {10000, 18000, 18000, 25000, 31000, Strike},
         {"#0 10000 - 10000", "#1 8000 - 18000", "#1 8000 - 18000", "#2 7000 7000 25000",
          "#3 6000 6000 31000", "#2 7000 7000 25000"}},
        {"a clock gone back after the ghost counted nothing, and still does: the next lap runs "
         "from it, as the session's log has it",
         {10000, 18000, 26000, 22000, Strike, 29000},
         {"#0 10000 - 10000", "#1 8000 - 18000", "#2 8000 8000 26000", "#2 8000 8000 22000",
          "#1 8000 - 22000", "#2 7000 7000 29000"}},
    };
    for (const Case& c : cases) {
        // Strikes work on a session's log, so the run needs a programme with a session under way.
        timing::Run run = directed();
        std::vector<std::string> records;
        for (const std::optional<std::int32_t>& step : c.steps) {
            // This asks whether the step holds a time, not whether the time is other than zero.
            if (step)
                run.passage({1, *step}, "Anna", 8000);
            else
                run.strikeLap(1, 9000);
            // The record is taken after strikes too. One that finds no lap, as after a lone first
            // passage, must repeat the record before it.
            records.push_back(recordOf(run, 1));
        }
        EXPECT_EQ(records, c.records) << c.what;
        // The table counts what the session's classification counts.
        for (const timing::ClassifiedCar& car : run.control().classification()) {
            if (car.car == 1) {
                EXPECT_EQ(car.laps, run.cars()[1].LapCount) << c.what;
            }
        }
    }
}

// The event of a strike has to carry enough for a view to redraw the car: its lap count, last lap
// and best lap as they now stand.
TEST(Run, AStrikeTellsTheViewsTheCarAsTheTableHoldsIt) {
    timing::Run run = directed();
    // Four passages make laps of 8000, 7000 and 6000. The strike takes the 6000, which was both
    // the last and the best.
    for (const std::int32_t time : {10000, 18000, 25000, 31000})
        run.passage({1, time}, "Anna", 8000);
    run.passage({2, 11000}, "Ben", 8000);
    run.passage({2, 19000}, "Ben", 8000);
    // Car 2's record is noted before the strike, to show afterwards that it was left alone.
    const std::string ben = recordOf(run, 2);

    const timing::Run::Strike strike = run.strikeLap(1, 9000);
    // An empty refusal together with an event is a strike that went through and changed the table.
    EXPECT_EQ(strike.refusal, "");
    ASSERT_TRUE(strike.event);
    const timing::StrikeEvent& e = *strike.event;
    EXPECT_EQ(e.car, 1);
    // The event names the struck passage, 31000, while its result's latest passage is the one
    // before it, 25000.
    EXPECT_EQ(e.unitTime, 31000);
    EXPECT_FALSE(e.afterFinish);
    EXPECT_TRUE(e.latest);
    EXPECT_EQ(e.lapCount, 2);
    EXPECT_EQ(e.lastLap, 7000);
    EXPECT_TRUE(e.hasBestLap);
    EXPECT_EQ(e.bestLap, 7000);
    EXPECT_EQ(e.result.laps, 2);
    EXPECT_EQ(e.result.latestPassage, 25000);
    EXPECT_EQ(e.result.lastLap, 7000);
    EXPECT_EQ(e.result.bestLap, 7000);
    EXPECT_EQ(e.at, 9000);
    EXPECT_EQ(recordOf(run, 2), ben) << "another car keeps its laps";

    // The next lap is timed from 25000, and knows the best before it.
    const LapEvent next = run.passage({1, 32500}, "Anna", 10000);
    // 32500 - 25000 = 7500; timed from the struck passage it would have been 1500.
    EXPECT_EQ(next.lap, 7500);
    EXPECT_EQ(next.lapCount, 3);
    EXPECT_TRUE(next.hadBestLap);
    EXPECT_EQ(next.bestLapBefore, 7000);
    // 7500 does not beat the 7000 that became the best again through the strike.
    EXPECT_FALSE(next.newBestLap());

    // Car 3 has not passed at all. The refusal is a text for the user, and no event goes to the
    // views.
    const timing::Run::Strike none = run.strikeLap(3, 11000);
    EXPECT_EQ(none.refusal, "Auto 3 hat keine Runde zum Streichen");
    EXPECT_FALSE(none.event);
}

// Laps driven after a car's finish are counted in the table but may not become its best lap,
// neither when they are driven nor when a strike works the best lap out again.
TEST(Run, AStrikeAfterTheFinishKeepsTheBestOfTheRace) {
    // A race of two laps: car 1 finishes at 25000 and drives on while car
    // 2 is still under way.
    timing::Run run = directed({timing::Session{timing::SessionKind::Race, 2, 0, 0}});
    // Car 2 completes just one of its two laps, which keeps the session open while car 1 drives
    // on.
    run.passage({2, 11000}, "Ben", 8000);
    run.passage({1, 10000}, "Anna", 8000);
    run.passage({1, 18000}, "Anna", 8000);
    run.passage({2, 19500}, "Ben", 8000);
    // The third passage ends car 1's second lap, 25000 - 18000 = 7000, and with it its race.
    ASSERT_TRUE(run.passage({1, 25000}, "Anna", 8000).race.finished);
    // This lap takes 2500 and the next 1500. Both are quicker than 7000, so a best lap that
    // ignored the finish would show at once.
    ASSERT_TRUE(run.passage({1, 27500}, "Anna", 8000).afterFinish);
    ASSERT_TRUE(run.passage({1, 29000}, "Anna", 8000).afterFinish);
    EXPECT_EQ(recordOf(run, 1), "#4 1500 7000 29000") << "a lap after the flag is no best";
    // Takes back the lap of 1500, leaving 2500 as the last lap and 7000 as the best.
    const timing::Run::Strike strike = run.strikeLap(1, 9000);
    ASSERT_TRUE(strike.event);
    EXPECT_TRUE(strike.event->afterFinish);
    EXPECT_EQ(recordOf(run, 1), "#3 2500 7000 27500") << "nor is it when redone";
    // The struck lap came after the flag, so the finish at 25000 does not depend on it.
    EXPECT_TRUE(run.race().finished(1)) << "the finish stands";
    EXPECT_TRUE(strike.event->raceNow.finished(1));
}

// The session's log outlives a reset of the table between sessions, so the two can differ. A
// strike must then change the log without touching the newer record.
TEST(Run, AStrikeInASessionThatEndedLeavesATableResetSinceAlone) {
    // A race of one lap that ends with car 1's finish at 18000.
    timing::Run run = directed({timing::Session{timing::SessionKind::Race, 1, 0, 0}});
    run.passage({1, 10000}, "Anna", 8000);
    // The only car in the race finishes, so the session is over with this passage.
    ASSERT_TRUE(run.passage({1, 18000}, "Anna", 8000).sessionOver);
    // "Zeit nullen" between sessions: the table starts again, the session's
    // log stays; the car crosses where the unit's clock stands.
    run.reset(9000);
    // The unit time is the same 18000 as the finish in the ended session, so a matching time alone
    // does not show that the table holds the struck lap.
    run.passage({1, 18000}, "Anna", 9500);
    // A third outcome besides done and refused: the strike is accepted, but there is no event
    // because no view's car record changes.
    const timing::Run::Strike strike = run.strikeLap(1, 10000);
    EXPECT_EQ(strike.refusal, "") << "the ended session's lap is taken back";
    EXPECT_FALSE(strike.event) << "the table never held it";
    EXPECT_EQ(recordOf(run, 1), "#0 18000 - 18000");
}

TEST(Run, WithoutAProgrammeNothingIsStruck) {
    // The race "[Race]" describes keeps no session's log: no lap to take back.
    timing::Run run;
    run.reset(0);
    // The table does hold two laps here, 8000 and 7000; the refusal comes from the absence of a
    // log.
    for (const std::int32_t time : {10000, 18000, 25000})
        run.passage({1, time}, "Anna", 0);
    const timing::Run::Strike strike = run.strikeLap(1, 100);
    EXPECT_EQ(strike.refusal, "Auto 1 hat keine Runde zum Streichen");
    EXPECT_FALSE(strike.event);
    // A refused strike leaves the record as it was.
    EXPECT_EQ(recordOf(run, 1), "#2 7000 7000 25000");
}

TEST(Run, ARuleSetLaterKeepsTheTable) {
    timing::Run run;
    run.reset(0);
    run.passage({1, 1000}, "Anna", 0);
    // The rule changes after a passage has been counted. The race takes it on, while the car keeps
    // the lap count of 0 it had reached.
    run.setRule(RaceRule{5, 0});
    EXPECT_EQ(run.race().rule().laps, 5);
    EXPECT_EQ(run.cars()[1].LapCount, 0);
}

// An evening of sessions: a session's log, and with it its file, takes the
// passages from its start to its end; before it, after its end or its
// abort a passage belongs to none, and a reset then begins no race.
TEST(Run, OnlyASessionUnderWayTakesTheEveningsPassages) {
    const timing::Session oneLap = programme_drive::race(1);
    timing::Run run;
    // Two equal sessions: the first is driven to its end, the second is aborted, so both ways out
    // of a session are covered.
    run.setProgramme(timing::Programme({oneLap, oneLap}));
    // One clock for the whole test. The calls below advance it in their argument, so their order
    // is part of the test.
    std::int64_t at = 0;
    // Six ticks a second apart take a started session through its lights. A failed ASSERT leaves
    // just this lambda, which is why its callers wrap it in ASSERT_NO_FATAL_FAILURE.
    const auto lights = [&] {
        for (int second = 0; second < 6; ++second)
            run.tick(at += 1000, true);
        ASSERT_EQ(run.control().programme().state(), timing::SessionState::Running);
    };

    EXPECT_TRUE(run.reset(at).outsideSession) << "the connect's reset before the first start";
    EXPECT_TRUE(run.passage({1, 500}, "Anna", at).outsideSession) << "before the first start";
    // A start comes back as a reset event, since it begins the table anew, but this one belongs to
    // a session.
    const timing::ResetEvent start = run.start(at);
    EXPECT_FALSE(start.outsideSession);
    EXPECT_TRUE(start.session);
    // The session takes passages from its start on, not from the lights out, or a jump start would
    // be lost to it.
    EXPECT_FALSE(run.passage({2, 900}, "Ben", at += 500).outsideSession) << "a jump start";
    ASSERT_NO_FATAL_FAILURE(lights());
    EXPECT_FALSE(run.passage({1, 7000}, "Anna", at += 100).outsideSession);
    // The lights are not run again after this reset; the passages that follow belong to the
    // session at once.
    EXPECT_FALSE(run.reset(at).outsideSession) << "\"Zeit nullen\" starts the session again";
    EXPECT_FALSE(run.passage({1, 8000}, "Anna", at += 100).outsideSession);
    EXPECT_FALSE(run.passage({2, 8100}, "Ben", at += 100).outsideSession);
    // Car 1 passed at 8000 after the reset, so 12000 completes its one lap.
    EXPECT_FALSE(run.passage({1, 12000}, "Anna", at += 4000).outsideSession) << "the winner";
    // Ben's finish is the last one outstanding and closes the session. Its event must still count
    // as inside, or the log would lack the passage that ended it.
    const timing::LapEvent last = run.passage({2, 12500}, "Ben", at += 500);
    EXPECT_TRUE(last.sessionOver);
    EXPECT_FALSE(last.outsideSession) << "the passage that ends the session is its last";
    EXPECT_TRUE(run.passage({1, 16000}, "Anna", at += 3500).outsideSession) << "after the end";
    EXPECT_TRUE(run.reset(at).outsideSession) << "a reset after the end";
    EXPECT_TRUE(run.passage({1, 500}, "Anna", at += 100).outsideSession);

    // An empty text from next() means that it moved on to the second session.
    ASSERT_TRUE(run.control().next().empty());
    // Moving on is not starting: until start() the new session takes no passages.
    EXPECT_TRUE(run.passage({1, 4500}, "Anna", at += 4000).outsideSession) << "waiting";
    run.start(at);
    ASSERT_NO_FATAL_FAILURE(lights());
    EXPECT_FALSE(run.passage({1, 7000}, "Anna", at += 100).outsideSession);
    // The abort closes the session while car 1 is still on its lap, so the car's next crossing
    // belongs to none.
    ASSERT_TRUE(run.control().abort().empty());
    EXPECT_TRUE(run.passage({1, 11000}, "Anna", at += 4000).outsideSession) << "after the abort";
    EXPECT_TRUE(run.reset(at).outsideSession) << "a reset after the abort";

    // Outside a session is a state that exists only with a programme; a plain run takes its
    // passages from the first reset on.
    timing::Run practice;
    EXPECT_FALSE(practice.reset(0).outsideSession) << "without a programme a race begins";
    EXPECT_FALSE(practice.passage({1, 500}, "Anna", 0).outsideSession);
}

} // namespace
