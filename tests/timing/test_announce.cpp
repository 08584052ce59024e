// The words of the spoken lap times, driven through the real run of the
// timing as the window drives it, and the queue in front of the speech engine.
#include "timing/announce.h"
#include "timing/run.h"
#include "timing/speech_queue.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

using namespace timing;

namespace {

// A crossing as the unit reports it. Times are milliseconds on the unit's 32-bit clock, so {1,
// 5000} followed by {1, 14760} is a lap of 9.76 s; only differences between passages of the same
// car matter.
struct Passing {
    int car;
    std::int32_t time;
};

// A race after a reset, as the poll tick evaluates it; the words of every
// passage that says something, with cars 1 and 2 named and the rest not.
// onlyBest: as "Announce=best" says them; rule: a race's rule.
std::vector<std::string> wordsOfRace(const std::vector<Passing>& race,
                                     const std::vector<int>& announced = {1, 2},
                                     const std::vector<std::string>& names = {"", "Anna", "Ben"},
                                     bool onlyBest = false, RaceRule rule = {}) {
    // One run and one announcer serve the whole race, because the fastest lap is judged across the
    // cars and a fresh announcer per car would lose it.
    timing::Run run(rule);
    run.reset(0);
    LapAnnouncer announcer(announced);
    std::vector<std::string> words;
    for (const Passing& passing : race) {
        // The announcer gets what the run makes of the passage, not the raw times. The run is
        // given the same 0 with every passage, so the laps follow from the passing times in the
        // table alone.
        const auto lap = announcer.lap(run.passage({passing.car, passing.time}, "", 0));
        // The cast comes before the bounds check below: a car beyond the end of names gets an
        // empty name, as car 5 does with three names, and is then called by its number.
        const std::size_t index = static_cast<std::size_t>(passing.car);
        // The filter sits behind the announcer, which has already seen the passage. Laps left
        // unsaid under onlyBest therefore still count as the bests that later laps have to beat.
        if (lap && (!onlyBest || isBestLap(*lap)))
            words.push_back(lapWords(index < names.size() ? names[index] : "", *lap));
    }
    return words;
}

// Each case lists the passages in the order the run gets them and the exact words expected, so a
// sentence too many fails as surely as a missing one. "Bestzeit" marks a car's own best,
// "schnellste Runde" the best of all announced cars, and a lap that is both gets only the latter.
TEST(AnnouncedLap, WhatARaceSays) {
    struct Case {
        const char* what;
        std::vector<Passing> race;
        std::vector<std::string> said;
        std::vector<int> announced = {1, 2};
    };
    // A car's first lap sets no best, which is why 7,00 twice in a row is plain the first time and
    // "schnellste Runde" the second. In the restart case 7000 after 7000 and 6500 after 7000 give
    // no lap, but 6500 becomes the new start: 13500 - 6500 = 7000 ms. In the wrapping case the
    // clock runs 2000 ms to INT_MAX, one more to INT_MIN and 5000 beyond, 7001 ms in all, said as
    // 7,00.
    const Case cases[] = {
        {"the first passage starts the clock and says nothing", {{1, 5000}}, {}},
        {"the second passage is the first lap: said, never a best lap",
         {{1, 5000}, {1, 14760}},
         {"Anna, 9,76"}},
        {"the first lap that counts is best and fastest",
         {{1, 5000}, {1, 14760}, {1, 22260}},
         {"Anna, 9,76", "Anna, 7,50, schnellste Runde"}},
        {"a slower lap is only its time",
         {{1, 0}, {1, 7500}, {1, 15000}, {1, 23100}},
         {"Anna, 7,50", "Anna, 7,50, schnellste Runde", "Anna, 8,10"}},
        {"equalling the best lap is no new best",
         {{1, 0}, {1, 7500}, {1, 15000}, {1, 22500}},
         {"Anna, 7,50", "Anna, 7,50, schnellste Runde", "Anna, 7,50"}},
        {"a personal best slower than the other car's is not the fastest",
         {{1, 0}, {1, 7000}, {1, 14000}, {2, 0}, {2, 8000}, {2, 16000}, {2, 23500}},
         {"Anna, 7,00", "Anna, 7,00, schnellste Runde", "Ben, 8,00", "Ben, 8,00, Bestzeit",
          "Ben, 7,50, Bestzeit"}},
        {"beating the other car's best is the fastest; a tie is not",
         {{1, 0}, {1, 7000}, {1, 14000}, {2, 0}, {2, 7000}, {2, 14000}, {2, 20900}},
         {"Anna, 7,00", "Anna, 7,00, schnellste Runde", "Ben, 7,00", "Ben, 7,00, Bestzeit",
          "Ben, 6,90, schnellste Runde"}},
        {"two cars crossing in one tick are each said",
         {{1, 0}, {2, 0}, {1, 7000}, {2, 7010}, {1, 14000}, {2, 14000}},
         {"Anna, 7,00", "Ben, 7,01", "Anna, 7,00, schnellste Runde",
          "Ben, 6,99, schnellste Runde"}},
        {"a car not announced says nothing and does not hold the fastest lap",
         {{3, 0}, {3, 5000}, {3, 10000}, {1, 0}, {1, 7000}, {1, 14000}},
         {"Anna, 7,00", "Anna, 7,00, schnellste Runde"}},
        {"an announced car without a name is called by its number",
         {{5, 0}, {5, 7000}, {5, 13990}},
         {"Auto 5, 7,00", "Auto 5, 6,99, schnellste Runde"},
         {1, 2, 5}},
        {"a telegram read twice and a unit restarted: no lap, nothing said",
         {{1, 0}, {1, 7000}, {1, 7000}, {1, 6500}, {1, 13500}},
         {"Anna, 7,00", "Anna, 7,00, schnellste Runde"}},
        {"the unit's clock wraps around in 32 bits: a normal lap",
         {{1, INT_MAX - 2000}, {1, INT_MIN + 5000}, {1, INT_MIN + 12500}},
         {"Anna, 7,00", "Anna, 7,50, schnellste Runde"}},
    };
    // EXPECT rather than ASSERT, so that one wrong case does not hide the ones after it; the text
    // of the case tells which it was.
    for (const Case& c : cases)
        EXPECT_EQ(wordsOfRace(c.race, c.announced), c.said) << c.what;
}

// "Announce=best": a best is news when it beats an earlier one; after its
// finish a car has only race news.
TEST(AnnouncedLap, WhatOnlyTheBestSay) {
    struct Case {
        const char* what;
        std::vector<Passing> race;
        std::vector<std::string> said;
        // The default rule serves the cases without a finish; only the last case sets one.
        RaceRule rule = {};
    };
    // In the case with a finish, car 1 drives 8000, 8000, 7000 and 6000 ms. The first lap sets no
    // best, the second has no earlier best to beat, the third beats 8000 and is said. It is also
    // the last of the three laps under RaceRule{3, 0}, so the faster 6000 after it stays silent.
    const Case cases[] = {
        {"a car's first lap that counts beats nothing", {{1, 0}, {1, 7500}, {1, 15000}}, {}},
        {"its next best beats its own",
         {{1, 0}, {1, 7500}, {1, 15000}, {1, 22400}},
         {"Anna, 7,40, schnellste Runde"}},
        {"another car's first lap that counts, slower, is no news",
         {{1, 0}, {1, 7000}, {1, 14000}, {2, 0}, {2, 8000}, {2, 16000}},
         {}},
        {"another car's first lap that counts, faster than every other, is the fastest",
         {{1, 0}, {1, 7000}, {1, 14000}, {2, 0}, {2, 8000}, {2, 14900}},
         {"Ben, 6,90, schnellste Runde"}},
        {"a personal best slower than the fastest",
         {{1, 0}, {1, 7000}, {1, 14000}, {2, 0}, {2, 8000}, {2, 16000}, {2, 23500}},
         {"Ben, 7,50, Bestzeit"}},
        {"after its finish a car's laps are not said, however fast",
         {{1, 0}, {2, 0}, {1, 8000}, {1, 16000}, {1, 23000}, {1, 29000}, {2, 30000}},
         {"Anna, 7,00, schnellste Runde"},
         RaceRule{3, 0}},
    };
    // The announced cars and names are the defaults, spelled out only because onlyBest and the
    // rule come after them in the parameter list.
    for (const Case& c : cases)
        EXPECT_EQ(wordsOfRace(c.race, {1, 2}, {"", "Anna", "Ben"}, true, c.rule), c.said) << c.what;
    // The same race of car 1 without the filter for bests: the 6000 ms lap is missing here as
    // well, so the silence comes from the finish and not from onlyBest.
    EXPECT_EQ(wordsOfRace({{1, 0}, {2, 0}, {1, 8000}, {1, 16000}, {1, 23000}, {1, 29000}}, {1, 2},
                          {"", "Anna", "Ben"}, false, RaceRule{3, 0}),
              (std::vector<std::string>{"Anna, 8,00", "Anna, 8,00, schnellste Runde",
                                        "Anna, 7,00, schnellste Runde"}))
        << "every lap up to the finish, none after it";
}

TEST(AnnouncedLap, AResetSaysNothingAndStartsTheBestLapsOver) {
    timing::Run run;
    run.reset(0);
    LapAnnouncer announcer({1, 2});
    // "-" stands for a passage with nothing to say, which keeps it apart from any spoken words.
    // The empty name makes the announcement use the car's number.
    const auto pass = [&](int car, std::int32_t time) {
        const auto lap = announcer.lap(run.passage({car, time}, "", 0));
        return lap ? lapWords("", *lap) : std::string("-");
    };
    // Two laps of 6000 ms: the first sets no best, the second does, and so leaves a time that the
    // 8 s laps below could not beat.
    for (std::int32_t time : {0, 6000, 12000})
        pass(1, time);
    // The run and the announcer are reset separately, and the test needs both: the run must forget
    // the passage at 12000, or 50000 would end a lap of 38 s, and the announcer must forget the
    // best of 6 s.
    run.reset(0);
    announcer.reset();
    EXPECT_EQ(pass(1, 50000), "-") << "the passage after a reset starts the clock";
    EXPECT_EQ(pass(1, 58000), "Auto 1, 8,00");
    EXPECT_EQ(pass(1, 66000), "Auto 1, 8,00, schnellste Runde")
        << "the 6 s before the reset no longer count";
}

// Here the old best belongs to another car than the one that drives after the reset, so it can
// only show in the comparison across cars. Were it kept, car 1's 8,00 would be said as "Bestzeit"
// instead of "schnellste Runde".
TEST(AnnouncedLap, AResetDropsTheOtherCarsBestLaps) {
    timing::Run run;
    run.reset(0);
    LapAnnouncer announcer({1, 2});
    const auto pass = [&](int car, std::int32_t time) {
        const auto lap = announcer.lap(run.passage({car, time}, "", 0));
        return lap ? lapWords("", *lap) : std::string("-");
    };
    for (std::int32_t time : {0, 6000, 12000})
        pass(2, time);
    run.reset(0);
    announcer.reset();
    // The start of the clock and the first lap, which sets no best; their words are not looked at.
    // The passage at 66000 gives the first lap that counts.
    for (std::int32_t time : {50000, 58000})
        pass(1, time);
    EXPECT_EQ(pass(1, 66000), "Auto 1, 8,00, schnellste Runde")
        << "car 2's 6 s from before the reset no longer count";
}

TEST(AnnouncedLap, AStruckGhostIsNoBestToBeat) {
    timing::Run run;
    run.setProgramme(Programme({Session{}}));
    run.start(0);
    // The run has a clock of its own here, apart from the times in the passages: it is ticked from
    // 1000 to 7000, takes the passages at 8000 and the strike at 9000, always forwards, while the
    // cars' times reach 27500.
    for (std::int64_t at = 1000; at <= 7000; at += 1000)
        run.tick(at, true);
    LapAnnouncer announcer({1, 2});
    const auto pass = [&](int car, std::int32_t time) {
        const auto lap = announcer.lap(run.passage({car, time}, "", 8000));
        return lap ? lapWords("", *lap) : std::string("-");
    };
    // Car 2 laps in 6000 and 6000 ms, which makes 6,00 its best and, until car 1's ghost, the
    // fastest lap.
    for (std::int32_t time : {10000, 16000, 22000})
        pass(2, time);
    // Car 1 laps in 8000 ms and then, by the ghost at 22500, in 4000 ms. The 4 s are now the
    // fastest lap and would stay so without the strike.
    for (std::int32_t time : {10500, 18500, 22500})
        pass(1, time);
    // The strike takes two steps: the run removes the lap and returns an event, and the announcer
    // must be given that event to drop the best it took from the lap. ASSERT is needed because the
    // event is dereferenced right after; on a refusal the test ends here with the reason.
    const Run::Strike strike = run.strikeLap(1, 9000);
    ASSERT_TRUE(strike.event) << strike.refusal;
    announcer.strike(*strike.event);
    // 27500 - 22000 = 5500 ms beats car 2's own 6000. Measured against the struck 4000 it would be
    // only "Bestzeit".
    EXPECT_EQ(pass(2, 27500), "Auto 2, 5,50, schnellste Runde")
        << "car 1's ghost of 4 s is no fastest lap any more";
    // 26000 - 18500 = 7500 ms; from the ghost at 22500 it would be 3500. It is not the fastest,
    // since car 2 has just driven 5500.
    EXPECT_EQ(pass(1, 26000), "Auto 1, 7,50, Bestzeit")
        << "timed from car 1's passage before the ghost: its first best lap";
}

TEST(SpokenWords, SecondsAndNames) {
    struct Case {
        const char* what;
        std::string name;
        int car;
        std::int32_t lap;
        const char* said;
    };
    // Lap times are in milliseconds and a half rounds up: 9765 gives 9,77, and 9995 carries
    // through to 10,00. For INT_MAX, 2147483647 ms, the result is 2147483,65; adding 5 before
    // dividing by 10 would overflow 32 bits there.
    const Case cases[] = {
        {"two decimals with a comma", "Anna", 1, 9760, "Anna, 9,76"},
        {"rounded to the nearest hundredth", "Anna", 1, 9765, "Anna, 9,77"},
        {"a hundredth below the next second", "Anna", 1, 9994, "Anna, 9,99"},
        {"rounded up into the next second", "Anna", 1, 9995, "Anna, 10,00"},
        {"zeros kept", "Anna", 1, 10000, "Anna, 10,00"},
        {"a single digit hundredth", "Anna", 1, 7040, "Anna, 7,04"},
        {"under a second", "Anna", 1, 4, "Anna, 0,00"},
        {"the longest lap", "Anna", 1, INT_MAX, "Anna, 2147483,65"},
        {"no name: the car's number", "", 3, 8000, "Auto 3, 8,00"},
        {"only blanks: the car's number", "   ", 4, 8000, "Auto 4, 8,00"},
        {"blanks around the name go", "  Anna Lena ", 1, 8000, "Anna Lena, 8,00"},
        {"a line break pasted into the field", "Anna\nLena", 1, 8000, "Anna Lena, 8,00"},
        {"control characters only", "\t\r\n\x7f", 2, 8000, "Auto 2, 8,00"},
        {"umlauts and accents as typed", "J\xc3\xb6rg Ren\xc3\xa9", 1, 8000,
         "J\xc3\xb6rg Ren\xc3\xa9, 8,00"},
        {"punctuation as typed", "O'Neill, \"Speedy\" <3", 2, 8000, "O'Neill, \"Speedy\" <3, 8,00"},
    };
    // Both flags for a best are false, so the expected words end with the time.
    for (const Case& c : cases)
        EXPECT_EQ(lapWords(c.name, {c.car, c.lap, false, false}), c.said) << c.what;
}

TEST(SpeechQueue, WhatIsSaidNext) {
    // Lap, Link and Race hand something to the queue; Next is the speech engine asking for the
    // next words.
    enum Kind { Lap, Link, Race, Next };
    struct Step {
        Kind kind;
        SpeechQueue::Millis at;
        int car = 0;
        // The empty text stands for an empty queue as well, so these steps cannot tell no value
        // from an empty string.
        const char* words = ""; // handed over, or expected from next ("" for none)
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    // Times are in milliseconds. At the age limit, a lap from 1000 is still said at 4000, after
    // exactly 3000, and dropped at 4001. In the burst each newer lap moves its car to the back:
    // a1, b1, then b1, a2, then a2, b2, then b2, a3, so b2 comes before a3.
    const Case cases[] = {
        {"laps in the order they came",
         {{Lap, 0, 1, "a1"},
          {Lap, 10, 2, "b1"},
          {Next, 20, 0, "a1"},
          {Next, 20, 0, "b1"},
          {Next, 20, 0, ""}}},
        {"a newer lap of a car replaces its waiting one and goes to the back",
         {{Lap, 0, 1, "a1"},
          {Lap, 10, 2, "b1"},
          {Lap, 20, 1, "a2"},
          {Next, 30, 0, "b1"},
          {Next, 30, 0, "a2"},
          {Next, 30, 0, ""}}},
        {"the link goes before laps handed over earlier",
         {{Lap, 0, 1, "a1"},
          {Link, 10, 0, "Verbindung verloren"},
          {Next, 20, 0, "Verbindung verloren"},
          {Next, 20, 0, "a1"}}},
        {"link lost and back before either is said: only the news that holds",
         {{Link, 0, 0, "Verbindung verloren"},
          {Link, 500, 0, "wieder verbunden"},
          {Next, 600, 0, "wieder verbunden"},
          {Next, 600, 0, ""}}},
        {"race news go before laps handed over earlier, in their own order",
         {{Lap, 0, 1, "a1"},
          {Race, 10, 0, "Schlussrunde"},
          {Lap, 15, 2, "b1"},
          {Race, 20, 0, "Anna gewinnt"},
          {Next, 30, 0, "Schlussrunde"},
          {Next, 30, 0, "Anna gewinnt"},
          {Next, 30, 0, "a1"},
          {Next, 30, 0, "b1"}}},
        {"the link goes before race news",
         {{Race, 0, 0, "Bert, Platz 2"},
          {Link, 10, 0, "Verbindung verloren"},
          {Next, 20, 0, "Verbindung verloren"},
          {Next, 20, 0, "Bert, Platz 2"}}},
        {"race news are never too old to say",
         {{Race, 0, 0, "Anna gewinnt"},
          {Lap, 0, 1, "a1"},
          {Next, 60000, 0, "Anna gewinnt"},
          {Next, 60000, 0, ""}}},
        {"a stale link message does not hold race news back",
         {{Link, 0, 0, "wieder verbunden"},
          {Race, 0, 0, "Anna gewinnt"},
          {Next, 5000, 0, "Anna gewinnt"}}},
        {"waited 3 s: still said", {{Lap, 1000, 1, "a1"}, {Next, 4000, 0, "a1"}}},
        {"waited longer than 3 s: dropped, the next one said",
         {{Lap, 1000, 1, "a1"}, {Lap, 2000, 2, "b1"}, {Next, 4001, 0, "b1"}, {Next, 4001, 0, ""}}},
        {"a stale link message is dropped too",
         {{Link, 0, 0, "wieder verbunden"}, {Lap, 2000, 1, "a1"}, {Next, 3500, 0, "a1"}}},
        {"a burst after a replug: the link, then each car's latest lap",
         {{Lap, 0, 1, "a1"},
          {Link, 0, 0, "wieder verbunden"},
          {Lap, 0, 2, "b1"},
          {Lap, 0, 1, "a2"},
          {Lap, 0, 2, "b2"},
          {Lap, 0, 1, "a3"},
          {Next, 100, 0, "wieder verbunden"},
          {Next, 2000, 0, "b2"},
          {Next, 3000, 0, "a3"},
          {Next, 3000, 0, ""}}},
        {"cars outside the table are not kept",
         {{Lap, 0, 0, "x"}, {Lap, 0, 9, "y"}, {Next, 0, 0, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh queue for each case, so nothing left waiting by one case can be said in the
        // next.
        SpeechQueue queue;
        int step = 0;
        for (const Step& s : c.steps) {
            ++step;
            // Race news are handed over without a time, as they do not age; the at of a Race step
            // only shows where it falls in the sequence.
            if (s.kind == Lap)
                queue.lap(s.car, s.words, s.at);
            else if (s.kind == Link)
                queue.link(s.words, s.at);
            else if (s.kind == Race)
                queue.race(s.words);
            else
                EXPECT_EQ(queue.next(s.at).value_or(""), s.words) << "step " << step;
        }
    }
}

TEST(SpeechQueue, StaysBoundedOverAnEvening) {
    SpeechQueue queue;
    // Five hours of eight cars lapping every 2 s and no engine taking any.
    for (SpeechQueue::Millis at = 0; at < 5 * 3600 * 1000; at += 250) {
        // One lap every 250 ms, the cars in turn: 0 is car 1, 1750 car 8, 2000 car 1 again, so
        // each car laps every 2 s.
        queue.lap(static_cast<int>(at / 250 % 8) + 1, "lap", at);
        if (at % 60000 == 0)
            queue.link("wieder verbunden", at);
    }
    // One lap for each of the eight cars and one link message. The last link message is from a
    // minute before the end, long past its age limit, but still counts: waiting() does not sort
    // out what is stale.
    EXPECT_EQ(queue.waiting(), 9);
    // Races that nobody hears: only the latest race's worth of news waits.
    for (int news = 0; news < 20; ++news)
        queue.race(std::string("r").append(std::to_string(news)));
    EXPECT_EQ(queue.waiting(), 9 + int(SpeechQueue::MaxRaceNews));
    // Of r0 to r19 the oldest were pushed out, and r11 is the first one left. The link message
    // would go before it but is a minute old by now, so it is passed over.
    EXPECT_EQ(queue.next(5 * 3600 * 1000).value_or(""), "r11");
    queue.clear();
    EXPECT_EQ(queue.waiting(), 0);
    // Checks the optional itself, unlike the steps above: after clear() there must be no value at
    // all, not even an empty text.
    EXPECT_FALSE(queue.next(0));
}

} // namespace
