// The simulated unit on injected time: one reply per poll, the reset, the
// cars' laps, script mode and faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "sim/command_parser.h"
#include "sim/control_unit.h"
#include "sim/options.h"
#include "sim/script.h"
#include "timing/telegram.h"

namespace {

using sim::Command;
using Kind = sim::Command::Kind;

// The unit takes its times in microseconds while laps and telegrams count in milliseconds, so 40 *
// Ms is 40'000.
constexpr std::int64_t Ms = 1000; // microseconds

// Each chunk stands for one read from the line. The same parser gets all chunks of a case, so it
// has to remember an unfinished command from one Feed() to the next.
TEST(SimCommandParser, CommandsSurviveAnySplitOfTheStream) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<Command> expected;
    };
    // A reset yields two commands: ResetFirst as soon as "= is in, and Reset with the argument
    // once the $ closes it. If the $ never comes, the bytes appear once more as Junk, although
    // ResetFirst has already been reported.
    const std::vector<Case> cases = {
        {"poll", {"\"?"}, {{Kind::Poll, ""}}},
        {"poll in two reads", {"\"", "?"}, {{Kind::Poll, ""}}},
        {"two polls in one read", {"\"?\"?"}, {{Kind::Poll, ""}, {Kind::Poll, ""}}},
        {"reset in the timer's two writes",
         {"\"=", "1$"},
         {{Kind::ResetFirst, ""}, {Kind::Reset, "1"}}},
        {"reset byte by byte", {"\"", "=", "1", "$"}, {{Kind::ResetFirst, ""}, {Kind::Reset, "1"}}},
        {"junk before a poll", {"ab\"?"}, {{Kind::Junk, "ab"}, {Kind::Poll, ""}}},
        {"unknown command letter", {"\"x\"?"}, {{Kind::Junk, "\"x"}, {Kind::Poll, ""}}},
        {"poll cuts a reset short",
         {"\"=", "\"?"},
         {{Kind::ResetFirst, ""}, {Kind::Junk, "\"="}, {Kind::Poll, ""}}},
        {"runaway reset argument",
         {"\"=123456789"},
         {{Kind::ResetFirst, ""}, {Kind::Junk, "\"=123456789"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new parser for each case, so that an unfinished command cannot run into the next one.
        sim::CommandParser parser;
        std::vector<Command> got;
        for (const std::string& chunk : c.chunks)
            for (const Command& command : parser.Feed(chunk))
                got.push_back(command);
        EXPECT_EQ(got, c.expected);
    }
}

// A default config has cars on the track. Without them no passages arise by themselves, and a poll
// without a script gets the status reply.
sim::UnitConfig emptyTrack() {
    sim::UnitConfig config;
    config.cars.clear();
    return config;
}

// A mistake in the script throws sim::ScriptError, which ends the calling test as failed. The
// track is empty so that only the script brings passages.
sim::UnitConfig withScript(const std::string& script) {
    sim::UnitConfig config = emptyTrack();
    config.script = sim::ParseScript(script);
    return config;
}

// Polls once at the given time and returns the writes.
std::vector<std::string> poll(sim::ControlUnit& unit, std::int64_t atUs) {
    // Keeps only the writes. Tests that look at vanishMs as well call Receive() themselves.
    return unit.Receive("\"?", atUs).writes;
}

// The first half must stay unanswered. The clock restarts with the second half, so a caller's new
// zero is at atUs + 40 ms.
void reset(sim::ControlUnit& unit, std::int64_t atUs) {
    EXPECT_TRUE(unit.Receive("\"=", atUs).writes.empty());
    EXPECT_EQ(unit.Receive("1$", atUs + 40 * Ms).writes, std::vector<std::string>{"=$"});
}

TEST(SimControlUnit, EmptyTrackAnswersEachPollWithOneStatusReply) {
    for (const int length : {sim::ShortStatusLength, sim::LongStatusLength}) {
        sim::UnitConfig config = emptyTrack();
        config.statusLength = length;
        // The second argument is the time at which the unit's clock starts.
        sim::ControlUnit unit(config, 0);
        for (int i = 1; i <= 3; ++i) {
            const auto writes = poll(unit, i * 400 * Ms);
            ASSERT_EQ(writes.size(), 1u);
            EXPECT_EQ(writes[0], sim::EncodeStatus({}, length));
        }
        EXPECT_EQ(unit.PollCount(), 3u);
    }
}

TEST(SimControlUnit, ResetRestartsTheClockAtZeroAndDropsPendingPassages) {
    sim::UnitConfig config;
    // Car number, lap time and spread, both in milliseconds: car 1 laps every 1000 ms of unit time
    // without variation.
    config.cars = {{1, 1000, 0}};
    config.speed = 2.0;
    sim::ControlUnit unit(config, 5'000'000);
    // The clock counts from the construction time and at double speed, so 3000 ms of real time
    // make 6000.
    EXPECT_EQ(unit.ClockMs(5'000'000 + 3000 * Ms), 6000);

    // Six seconds of unit time without a poll: several passages queue up.
    const std::int64_t resetAt = 5'000'000 + 3000 * Ms;
    reset(unit, resetAt);
    const std::int64_t afterReset = resetAt + 40 * Ms;
    EXPECT_EQ(unit.ClockMs(afterReset), 0);
    EXPECT_EQ(unit.ClockMs(afterReset + 500 * Ms), 1000);
    EXPECT_EQ(unit.PendingCount(), 0u);

    // The car keeps its rhythm: its next passage is stamped on the new clock.
    const auto writes = poll(unit, afterReset + 500 * Ms);
    // Since the reset 500 ms have passed, 1000 on the unit's clock. That is one full lap, so
    // exactly one passage must be waiting.
    ASSERT_EQ(writes.size(), 1u);
    ASSERT_TRUE(telegram::IsValidTelegram(writes[0]));
    EXPECT_EQ(telegram::TelegramCar(writes[0]), 1);
    EXPECT_GE(telegram::TelegramTime(writes[0]), 0);
    // A passage still stamped on the old clock would show more than 6000 here, far beyond the 1000
    // of the new one.
    EXPECT_LE(telegram::TelegramTime(writes[0]), unit.ClockMs(afterReset + 500 * Ms));
}

// Polls every 400 ms for the given time and collects every write.
std::vector<std::string> drive(sim::ControlUnit& unit, std::int64_t forMs) {
    std::vector<std::string> all;
    // Times are absolute and start at 400 ms, so the unit must have been built at time 0 and not
    // been driven before. For 1000 ms the polls fall at 400 and 800.
    for (std::int64_t t = 400; t <= forMs; t += 400) {
        const auto writes = poll(unit, t * Ms);
        EXPECT_EQ(writes.size(), 1u) << "at " << t << " ms";
        all.insert(all.end(), writes.begin(), writes.end());
    }
    return all;
}

TEST(SimControlUnit, DefaultCarsLapWithinTheirSpreadAndOnlyCarsOneAndTwoDrive) {
    sim::ControlUnit unit(sim::UnitConfig{}, 0);
    std::map<int, std::vector<std::int32_t>> passages;
    for (const std::string& reply : drive(unit, 120'000)) {
        // Status replies are not valid telegrams and drop out here.
        if (telegram::IsValidTelegram(reply))
            passages[telegram::TelegramCar(reply)].push_back(telegram::TelegramTime(reply));
    }
    ASSERT_EQ(passages.size(), 2u);
    for (const auto& [car, times] : passages) {
        SCOPED_TRACE("car " + std::to_string(car));
        ASSERT_TRUE(car == 1 || car == 2);
        // Even at the longest lap of 9 s, 13 laps fit into the 120 s, so 12 leaves one to spare.
        EXPECT_GE(times.size(), 12u);
        for (std::size_t i = 1; i < times.size(); ++i) {
            // Passages carry the time of the crossing and not of the poll, so the 400 ms between
            // polls do not blur the laps. A lost passage would show up as a double gap.
            EXPECT_GE(times[i] - times[i - 1], 7000);
            EXPECT_LE(times[i] - times[i - 1], 9000);
        }
    }
}

TEST(SimControlUnit, SameSeedSameRunOtherSeedOtherRun) {
    sim::UnitConfig config;
    // Adds damage drawn by chance, so the comparison covers the faults as well as the lap times.
    config.faults.wrongChecksum = 0.3;
    sim::ControlUnit first(config, 0), second(config, 0);
    // Set only after the first two units are built, so that just the third one runs on the other
    // seed.
    config.seed = 2;
    sim::ControlUnit other(config, 0);
    const auto run = drive(first, 60'000);
    EXPECT_EQ(run, drive(second, 60'000));
    EXPECT_NE(run, drive(other, 60'000));
}

TEST(SimControlUnit, PassageIsReportedOnlyOnceItHasHappened) {
    sim::ControlUnit unit(withScript("at 1000: passage 3 sensor 2"), 0);
    EXPECT_EQ(poll(unit, 900 * Ms), std::vector<std::string>{sim::EncodeStatus({})});
    // The caller learns from this when to call Advance() next; without it the crossing would go
    // unnoticed until the following poll.
    EXPECT_EQ(unit.NextActionUs(), 1000 * Ms);
    // A crossing gives output even when no poll is waiting for it.
    EXPECT_FALSE(unit.Advance(1000 * Ms).empty());
    // The telegram carries 1000, the time of the crossing, although the poll comes at 1100.
    EXPECT_EQ(poll(unit, 1100 * Ms), std::vector<std::string>{sim::EncodePassage(
                                         {.car = 3, .timeMs = 1000, .sensor = 2})});
    // A reported passage leaves the queue, so the next poll finds nothing but the status.
    EXPECT_EQ(poll(unit, 1500 * Ms), std::vector<std::string>{sim::EncodeStatus({})});
}

TEST(SimControlUnit, UnreportedPassagesAreCappedOldestFirst) {
    sim::UnitConfig config;
    config.cars = {{1, 100, 0}};
    sim::ControlUnit unit(config, 0);
    const auto first = poll(unit, 100'000 * Ms); // a thousand laps nobody asked for
    // The queue was full, and this poll took one passage out of it.
    EXPECT_EQ(unit.PendingCount(), sim::ControlUnit::MaxPending - 1);
    ASSERT_EQ(first.size(), 1u);
    // The oldest passage still kept is from the last ten seconds, so the cap drops the oldest ones
    // and not the new arrivals.
    EXPECT_GT(telegram::TelegramTime(first[0]), 90'000);
}

TEST(SimControlUnit, EveryPassageIsLoggedAsItHappensAndEveryForgottenOne) {
    sim::UnitConfig config;
    config.cars = {{1, 100, 0}};
    sim::ControlUnit unit(config, 0);
    ASSERT_TRUE(unit.NextActionUs());
    EXPECT_LE(*unit.NextActionUs(), 100 * Ms) << "wakes for the first crossing";
    std::vector<std::string> events;
    // Steps of 10 ms up to and including 10'000 ms, without a single poll, so nothing leaves the
    // queue except by being forgotten.
    for (std::int64_t at = 0; at <= 10'000 * Ms; at += 10 * Ms) {
        const auto out = unit.Advance(at);
        events.insert(events.end(), out.events.begin(), out.events.end());
    }
    // rfind with position 0 tests the start of the text only. The space at the end of the prefixes
    // keeps car 1 apart from numbers that merely begin with 1.
    const auto count = [&](const std::string& prefix) {
        return std::count_if(events.begin(), events.end(),
                             [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    };
    // 10'000 ms at 100 ms a lap make 100 crossings.
    EXPECT_EQ(count("passage 1 "), 100);
    // Each crossing beyond MaxPending pushes out exactly one older passage, so logged, forgotten
    // and pending ones add up.
    EXPECT_EQ(count("forgotten 1 "), 100 - std::int64_t(sim::ControlUnit::MaxPending));
    EXPECT_EQ(unit.PendingCount(), sim::ControlUnit::MaxPending);
}

TEST(SimControlUnit, ScriptSendsExactlyTheScriptedReplies) {
    // Polls 9 and 11 have no line of their own, since they bring the second halves of the
    // telegrams split at 8 and 10.
    const std::string script = R"(
        # one of each
        poll 1: telegram 1 123456 sensor 0
        poll 2: status
        poll 3: ack
        poll 4: raw 41 42 0a
        poll 5: silent
        poll 6: telegram 2 1000 + telegram 3 0xFFFFFFFF   # two at once
        poll 7: telegram 9 5 badsum
        poll 8: split telegram 1 8000
        poll 10: split 12 telegram 1 4294967295
        poll 12: vanish 1500
    )";
    sim::ControlUnit unit(withScript(script), 0);
    const std::string status = sim::EncodeStatus({});
    const std::string lap = sim::EncodePassage({.car = 1, .timeMs = 8000});
    // The time is a signed 32-bit number on this side, so both 0xFFFFFFFF and 4294967295 in the
    // script come out as -1.
    const std::string minusOne = sim::EncodePassage({.car = 1, .timeMs = -1});
    // One list of writes per poll. Telegrams joined by + go out as a single write, and an empty
    // list means that the poll gets no answer. A plain split cuts after 6 characters, "split 12"
    // after 12.
    const std::vector<std::vector<std::string>> expected = {
        {"?100102>0406$"},
        {status},
        {"=$"},
        {"AB\n"},
        {},
        {sim::EncodePassage({.car = 2, .timeMs = 1000}) +
         sim::EncodePassage({.car = 3, .timeMs = -1})},
        {sim::EncodePassage({.car = 9, .timeMs = 5, .wrongChecksum = true})},
        {lap.substr(0, 6)},
        {lap.substr(6)},
        {minusOne.substr(0, 12)},
        {minusOne.substr(12)},
        {},
        {status}, // unscripted: the unit's own answer
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("poll " + std::to_string(i + 1));
        // Calls Receive() directly because vanishMs is checked too. The index starts at 0, so poll
        // 1 comes at time 0.
        const sim::UnitOutput out = unit.Receive("\"?", static_cast<std::int64_t>(i) * 400 * Ms);
        EXPECT_EQ(out.writes, expected[i]);
        // Only poll 12 asks the caller to take the device away.
        EXPECT_EQ(out.vanishMs.has_value(), i + 1 == 12);
    }
}

// A range of polls, as a unit that answers each poll twice: the same
// answer to each, and the unit's own answers after it.
TEST(SimControlUnit, ScriptedRangeAnswersEveryPollInIt) {
    sim::ControlUnit unit(withScript("poll 2-4: status + status\npoll 5-5: ack"), 0);
    const std::string status = sim::EncodeStatus({});
    // Both ends of a range belong to it: polls 2, 3 and 4 get the double answer, and 5-5 covers
    // poll 5 alone. Polls 1 and 6 lie outside and get the unit's own status.
    const std::vector<std::vector<std::string>> expected = {
        {status}, {status + status}, {status + status}, {status + status}, {"=$"}, {status},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("poll " + std::to_string(i + 1));
        EXPECT_EQ(poll(unit, static_cast<std::int64_t>(i) * 400 * Ms), expected[i]);
    }
}

// Telegrams nobody asked for, at their rate, for their time, between the
// answers to the polls.
TEST(SimControlUnit, FloodSendsUnaskedTelegramsAtItsRateForItsTime) {
    sim::ControlUnit unit(withScript("at 1000: flood 200 500"), 0);
    EXPECT_EQ(unit.NextActionUs(), 1000 * Ms);
    EXPECT_TRUE(unit.Advance(999 * Ms).writes.empty()) << "not before its time";
    std::vector<std::string> sent;
    // Moves the unit from one due time to the next, as its caller would, until NextActionUs() has
    // nothing more to name. The limit of 1000 calls keeps a flood without end from hanging the
    // test.
    for (int calls = 0; const auto next = unit.NextActionUs(); ++calls) {
        ASSERT_LT(calls, 1000) << "the flood ends";
        const sim::UnitOutput out = unit.Advance(*next);
        sent.insert(sent.end(), out.writes.begin(), out.writes.end());
    }
    EXPECT_EQ(sent.size(), 100u) << "200 a second for half a second";
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(telegram::TelegramCar(sent.front()), 1);
    EXPECT_EQ(telegram::TelegramTime(sent.front()), 1000);
    // 100 telegrams at 5 ms apart, the first at 1000, put the last at 1000 + 99 * 5 = 1495.
    EXPECT_EQ(telegram::TelegramTime(sent.back()), 1495) << "one each 5 ms";
    EXPECT_EQ(poll(unit, 2000 * Ms), std::vector<std::string>{sim::EncodeStatus({})})
        << "polls are answered as ever";

    // A late look sends at once what was due meanwhile.
    sim::ControlUnit late(withScript("at 0: flood 100 1000"), 0);
    // At 100 a second one is due every 10 ms. By 95 ms those of 0, 10 and so on up to 90 are due,
    // which makes 10; the other 90 follow in the next call.
    EXPECT_EQ(late.Advance(95 * Ms).writes.size(), 10u);
    EXPECT_EQ(late.Advance(5000 * Ms).writes.size(), 90u);
    EXPECT_FALSE(late.NextActionUs()) << "and then it is over";
}

TEST(SimControlUnit, TimedVanishComesDueOnce) {
    // The lines are not in order of time, yet the passage at 500 has to be named first.
    sim::ControlUnit unit(withScript("at 2000: vanish 700\nat 500: passage 1"), 0);
    EXPECT_EQ(unit.NextActionUs(), 500 * Ms);
    EXPECT_FALSE(unit.Advance(1999 * Ms).vanishMs);
    EXPECT_EQ(unit.Advance(2000 * Ms).vanishMs, 700);
    // The passage of 500 ms is still unreported, but waiting for a poll is no reason to wake up.
    EXPECT_FALSE(unit.NextActionUs());
    EXPECT_TRUE(unit.Advance(5000 * Ms).empty());
}

TEST(SimControlUnit, FaultsOnRequest) {
    sim::UnitConfig config;
    config.cars = {{1, 700, 0}, {2, 700, 0}};

    // Assigning the whole struct puts the other rates back to their defaults, so each unit below
    // shows one kind of fault only.
    config.faults = {.wrongChecksum = 1};
    sim::ControlUnit badSums(config, 0);
    for (const std::string& reply : drive(badSums, 8000)) {
        // Status replies have another length and are left out; the fault is looked for in
        // telegrams only.
        if (reply.size() == sim::TelegramLength) {
            EXPECT_FALSE(telegram::IsValidTelegram(reply)) << reply;
        }
    }

    config.faults = {.foreignCar = 1};
    sim::ControlUnit foreignCars(config, 0);
    int foreign = 0;
    for (const std::string& reply : drive(foreignCars, 8000)) {
        if (!telegram::IsValidTelegram(reply))
            continue;
        const int car = telegram::TelegramCar(reply);
        // Numbers outside 1 to 8, the ones that --cars accepts for the simulated track.
        EXPECT_TRUE(car == 0 || car >= 9) << car;
        ++foreign;
    }
    // Without this count the test would also pass if no telegram had come at all.
    EXPECT_GT(foreign, 5);

    // Two cars passing together: both replies go out in one write.
    config.faults = {.twoAtOnce = 1};
    sim::ControlUnit together(config, 0);
    // Both cars lap in 700 ms, so at 750 ms each has a passage waiting.
    const auto both = poll(together, 750 * Ms);
    ASSERT_EQ(both.size(), 1u);
    EXPECT_EQ(both[0].size(), 2 * sim::TelegramLength);

    // A split reply: half now, the rest instead of the next reply.
    config.faults = {.split = 1};
    sim::ControlUnit split(config, 0);
    const auto firstHalf = poll(split, 750 * Ms);
    const auto secondHalf = poll(split, 1150 * Ms);
    ASSERT_EQ(firstHalf.size(), 1u);
    ASSERT_EQ(secondHalf.size(), 1u);
    EXPECT_EQ(firstHalf[0].size() + secondHalf[0].size(), sim::TelegramLength);
    // Where the cut falls is left open; what counts is that the two parts together make one whole
    // telegram.
    EXPECT_TRUE(telegram::IsValidTelegram(firstHalf[0] + secondHalf[0]));
}

TEST(SimScript, MistakesNameTheirLine) {
    // Each text goes with the line that must be named. Blank lines count, and where two lines
    // claim the same poll the later one is at fault. In the split case, poll 2 is already taken by
    // the second half of poll 1.
    const std::vector<std::pair<std::string, int>> cases = {
        {"poll 1 telegram 1 2", 1},
        {"\npoll 0: status", 2},
        {"poll 1: telegram 16 0", 1},
        {"poll 1: telegram 1 4294967296", 1},
        {"poll 1: telegram 1", 1},
        {"poll 1: raw 3", 1},
        {"poll 1: raw zz", 1},
        {"poll 1: status\n\npoll 1: ack", 3},
        {"poll 1: silent + status", 1},
        {"poll 1: split status\npoll 2: status", 2},
        {"poll 1: vanish", 1},
        {"at 10: poll 1", 1},
        {"poll 3-2: status", 1},
        {"poll 1-: status", 1},
        {"poll 1-2-3: status", 1},
        {"poll 1-100001: status", 1},
        {"poll 2: ack\npoll 1-3: ack", 2},
        {"at 5: flood 0 100", 1},
        {"at 5: flood 10001 100", 1},
        {"at 5: flood 200", 1},
        {"later 10: vanish 5", 1},
        {"poll 1: status extra", 1},
    };
    for (const auto& [text, line] : cases) {
        SCOPED_TRACE(text);
        try {
            sim::ParseScript(text);
            // Reached only if nothing was thrown. An exception of another type passes the catch
            // below and fails the test as well.
            ADD_FAILURE() << "accepted";
        } catch (const sim::ScriptError& error) {
            EXPECT_EQ(error.line(), line) << error.what();
        }
    }
}

TEST(SimOptions, CommandLine) {
    // Covers both ways to give a value, "--seed=7" in one argument and "--speed", "2.5" in two.
    const sim::Options options = sim::ParseOptions({"--link",
                                                    "/tmp/x",
                                                    "--seed=7",
                                                    "--speed",
                                                    "2.5",
                                                    "--cars",
                                                    "3:6000:500,1:9000:0",
                                                    "--status-length",
                                                    "19",
                                                    "--faults",
                                                    "badsum=0.5,split=0.25,double=0.125,car=1",
                                                    "--vanish",
                                                    "1000:200",
                                                    "--exit-after",
                                                    "1.5",
                                                    "--log",
                                                    "/tmp/log",
                                                    "--script",
                                                    "-",
                                                    "--unplug-at",
                                                    "30:5,60.5:0.25"});
    EXPECT_EQ(options.linkPath, "/tmp/x");
    EXPECT_EQ(options.unit.seed, 7u);
    // Exact comparison works because 2.5, like the fault rates below, has an exact binary form.
    EXPECT_EQ(options.unit.speed, 2.5);
    // The extra parentheses keep the preprocessor from taking the commas inside the braces for
    // separators of macro arguments.
    EXPECT_EQ(options.unit.cars, (std::vector<sim::CarSetting>{{3, 6000, 500}, {1, 9000, 0}}));
    EXPECT_TRUE(options.carsGiven);
    EXPECT_EQ(options.unit.statusLength, 19);
    // Filled by position: badsum, split, double, car.
    EXPECT_EQ(options.unit.faults, (sim::FaultRates{0.5, 0.25, 0.125, 1}));
    // --vanish and --unplug-at end up in one list, both converted to milliseconds: "60.5:0.25" in
    // seconds becomes 60'500 and 250.
    ASSERT_EQ(options.vanishes.size(), 3u);
    EXPECT_EQ(options.vanishes[0].atMs, 1000);
    EXPECT_EQ(options.vanishes[0].vanishMs, 200);
    EXPECT_EQ(options.vanishes[1].atMs, 30'000) << "--unplug-at counts in seconds";
    EXPECT_EQ(options.vanishes[1].vanishMs, 5'000);
    EXPECT_EQ(options.vanishes[2].atMs, 60'500);
    EXPECT_EQ(options.vanishes[2].vanishMs, 250);
    EXPECT_EQ(options.exitAfterSeconds, 1.5);
    EXPECT_EQ(options.logPath, "/tmp/log");
    EXPECT_EQ(options.scriptPath, "-");
    // "none" has to clear the default cars and not leave them in place.
    EXPECT_TRUE(sim::ParseOptions({"--cars", "none"}).unit.cars.empty());
    EXPECT_TRUE(sim::ParseOptions({"-h"}).help);
    EXPECT_TRUE(sim::ParseOptions({"--help"}).help);
    EXPECT_TRUE(sim::ParseOptions({"-v"}).version);
    EXPECT_TRUE(sim::ParseOptions({"--version"}).version);

    // Each entry holds one mistake, among them a car number beyond 8, a spread as long as the lap,
    // the same car twice, a rate above 1 and an option without its value.
    for (const std::vector<std::string>& bad :
         std::vector<std::vector<std::string>>{{"--cars", "9:8000:100"},
                                               {"--cars", "1:8000"},
                                               {"--cars", "1:8000:8000"},
                                               {"--cars", "1:8000:0,1:7000:0"},
                                               {"--status-length", "18"},
                                               {"--faults", "smoke=1"},
                                               {"--faults", "badsum=2"},
                                               {"--speed", "0"},
                                               {"--seed"},
                                               {"--vanish", "100"},
                                               {"--unplug-at", "30"},
                                               {"--unplug-at", "30:5,x:1"},
                                               {"--bogus"}}) {
        // Only sim::OptionError passes; another exception type fails the test. bad[0] is there for
        // each entry, since none of the lists is empty.
        EXPECT_THROW(sim::ParseOptions(bad), sim::OptionError) << bad[0];
    }
}

} // namespace
