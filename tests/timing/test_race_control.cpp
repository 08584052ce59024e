/*
 * Runs RaceControl through starts, countdowns, passages, penalties, struck laps, flags, aborts and
 * restarts, and checks its state, log, marks and classification. The usual course is start(),
 * ticks() until the lights go out six seconds later, then pass() for the crossings. The tests give
 * times on the owner's clock, while the log holds the unit's clock, which is UnitAhead further on.
 * An ended session stays available as a copy of its log, which must follow later corrections. The
 * last test compares the classification kept along the way with one redone from the logs.
 */
#include "support/ProgrammeDrive.h"
#include "timing/race_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace timing;
using namespace programme_drive;

namespace {

// A dash marks a car that has not finished, so an expected "1 2" also checks that both have.
std::string order(const std::vector<ClassifiedCar>& cars) {
    std::string text;
    for (const ClassifiedCar& c : cars)
        text.append(text.empty() ? "" : " ")
            .append(std::to_string(c.car))
            .append(c.finished ? "" : "-");
    return text;
}

} // namespace

TEST(RaceControl, AStartIsRefusedWithoutALink) {
    struct Case {
        const char* what;
        StartLink link;
        std::string refusal;
    };
    const Case cases[] = {
        {"up", StartLink::Up, ""},
        {"no connection", StartLink::NotConnected,
         "Start nicht möglich: keine Verbindung zur Bahn"},
        {"lost", StartLink::Lost, "Start nicht möglich: die Verbindung zur Bahn ist unterbrochen"},
        {"paused", StartLink::Paused, "Start nicht möglich: die Bahn ist angehalten (Timer 0/1)"},
    };
    for (const Case& c : cases) {
        RaceControl control(Programme({race(5)}));
        // An empty text means the start was accepted; a refusal must leave the session waiting and
        // not counting down.
        EXPECT_EQ(control.start(0, c.link), c.refusal) << c.what;
        EXPECT_EQ(control.programme().state(),
                  c.refusal.empty() ? SessionState::Countdown : SessionState::Waiting)
            << c.what;
    }
}

TEST(RaceControl, TheLightsStartTheSession) {
    RaceControl control(Programme({race(2)}));
    ASSERT_EQ(control.start(1000, StartLink::Up), "");
    EXPECT_EQ(control.lightsOn(3500), 2);
    EXPECT_FALSE(ticks(control, 1000, 6900));
    EXPECT_EQ(control.programme().state(), SessionState::Countdown);
    EXPECT_TRUE(ticks(control, 7000, 7000)) << "out six seconds after the start";
    EXPECT_EQ(control.programme().state(), SessionState::Running);
    // The first crossing 500 ms after the lights: the race's clock began
    // at them, on the unit's clock.
    EXPECT_FALSE(pass(control, 1, 7500).jumpStart);
    EXPECT_EQ(control.log().start, 7000 + UnitAhead);
    pass(control, 2, 7600);
    pass(control, 1, 14500);
    pass(control, 2, 14700);
    // Two laps end at the third crossing. Car 1 is home at 21500, and the session is over once car
    // 2 follows.
    EXPECT_EQ(pass(control, 1, 21500).race.place, 1);
    const RaceControl::PassageNews last = pass(control, 2, 21800);
    EXPECT_EQ(last.race.place, 2);
    EXPECT_TRUE(last.over);
    EXPECT_EQ(control.programme().state(), SessionState::Finished);
    const std::vector<ClassifiedCar> result = control.classification();
    EXPECT_EQ(order(result), "1 2");
    // 21500 - 7000: the half second before the first crossing is part of the race time.
    EXPECT_EQ(result[0].totalTime, 14500) << "from the lights out";
    ASSERT_EQ(control.ended().size(), 1u);
    EXPECT_EQ(control.ended()[0].passages.size(), 6u);
    EXPECT_EQ(pass(control, 1, 28500).race.place, std::nullopt) << "after the session: no news";
    EXPECT_EQ(control.log().passages.size(), 6u) << "nor logged";
}

// The race is one lap with the lights out at 6000. Car 3 is home at 12000 with a time of 6000, car
// 1 at 14000 with 8000. Five seconds make car 3's time 11000 and ten make it 16000, behind car 1
// in both cases.
TEST(RaceControl, JumpStarts) {
    struct Case {
        const char* what;
        int penaltySeconds;
        std::vector<std::string> penalties;
        std::string order;
    };
    const Case cases[] = {
        {"warned only", 0, {}, "3 1"},
        {"five seconds", 5, {"+5 s Frühstart"}, "1 3"},
        {"ten seconds", 10, {"+10 s Frühstart"}, "1 3"},
    };
    for (const Case& c : cases) {
        // The arguments are laps, minutes and the seconds added for a jump start.
        RaceControl control(Programme({race(1, 0, c.penaltySeconds)}));
        control.start(0, StartLink::Up);
        ticks(control, 0, 900);
        EXPECT_TRUE(pass(control, 3, 1000).jumpStart) << c.what;
        // A fast car round once more before the lights: its first lap
        // begins at its latest crossing, and it is named once.
        EXPECT_FALSE(pass(control, 3, 5900).jumpStart) << c.what << ": named once";
        // The passage at 5900 was given before these ticks, so it still fell into the countdown.
        ticks(control, 1000, 6000);
        EXPECT_EQ(control.programme().state(), SessionState::Running) << c.what;
        pass(control, 1, 6200);
        EXPECT_FALSE(pass(control, 3, 12000).jumpStart) << c.what;
        pass(control, 1, 14000);
        const std::vector<ClassifiedCar> result = control.classification();
        EXPECT_EQ(order(result), c.order) << c.what;
        // The result has two rows, so the expected order tells which of them is car 3's.
        const ClassifiedCar& three = result[c.order[0] == '3' ? 0 : 1];
        EXPECT_TRUE(three.jumpStart) << c.what;
        EXPECT_EQ(three.penalties, c.penalties) << c.what;
    }
}

TEST(RaceControl, TheGridOfTheQualifying) {
    RaceControl control(Programme({qualifying(1), race(3)}));
    control.start(0, StartLink::Up);
    ticks(control, 0, 6000);
    // Car 2 the faster; the minute runs from the lights out at 6000.
    pass(control, 1, 7000);
    pass(control, 2, 7100);
    pass(control, 1, 14000);
    pass(control, 2, 14100);
    pass(control, 1, 21000);
    // 20900 - 14100 = 6800 beats car 1's 7000 and puts car 2 first on the grid.
    pass(control, 2, 20900);
    // The time ran out at 66000, so this and the next crossing are the cars' last, and the second
    // of them ends the session.
    pass(control, 1, 67000);
    EXPECT_TRUE(pass(control, 2, 67500).over);
    // A start after an ended session moves on to the next one by itself, without next().
    EXPECT_EQ(control.start(70000, StartLink::Up), "");
    EXPECT_EQ(control.programme().current(), 1);
    EXPECT_EQ(control.log().grid, (std::vector<int>{2, 1}));
    // The marks of the qualifying have not been taken yet, so the check looks at the tail of the
    // list.
    const std::vector<SessionMark> marks = control.takeMarks();
    ASSERT_GE(marks.size(), 2u);
    EXPECT_EQ(marks[marks.size() - 2].kind, SessionMark::Kind::Session);
    EXPECT_EQ(marks.back().kind, SessionMark::Kind::Grid);
    EXPECT_EQ(marks.back().grid, (std::vector<int>{2, 1}));
}

TEST(RaceControl, AbortAndOpenTraining) {
    // The default Session serves as open training, which has no end of its own: abort() finishes
    // it normally, while a race or a timed training is recorded as aborted.
    RaceControl control(Programme({Session{}, race(3)}));
    EXPECT_EQ(control.abort(), "es läuft kein Lauf");
    control.start(0, StartLink::Up);
    EXPECT_EQ(control.abort(), "") << "open training ends when it is ended";
    EXPECT_EQ(control.programme().state(), SessionState::Finished);
    EXPECT_FALSE(control.ended().back().aborted);
    control.start(1000, StartLink::Up);
    EXPECT_EQ(control.programme().current(), 1);
    ticks(control, 1000, 7000);
    pass(control, 1, 8000);
    EXPECT_EQ(control.abort(), "");
    EXPECT_EQ(control.programme().state(), SessionState::Aborted);
    EXPECT_TRUE(control.ended().back().aborted);
    EXPECT_TRUE(control.log().aborted);
    EXPECT_EQ(pass(control, 1, 15000).race.place, std::nullopt);

    RaceControl timed(Programme({Session{SessionKind::Training, 0, 10, 0}}));
    timed.start(0, StartLink::Up);
    EXPECT_EQ(timed.abort(), "");
    EXPECT_EQ(timed.programme().state(), SessionState::Aborted) << "a timed training has an end";
    EXPECT_TRUE(timed.ended().back().aborted);
}

TEST(RaceControl, PenaltiesAndStrikes) {
    RaceControl control(Programme({qualifying(5), race(2)}));
    EXPECT_EQ(control.penalty(1, PenaltyKind::FiveSeconds, ""), "es läuft kein Lauf");
    control.start(0, StartLink::Up);
    // The kind of session decides about time penalties; a lap off is accepted in qualifying too.
    EXPECT_EQ(control.penalty(1, PenaltyKind::FiveSeconds, ""),
              "Zeitstrafen gibt es nur im Rennen");
    EXPECT_EQ(control.penalty(1, PenaltyKind::LapOff, "Abkürzung"), "");
    EXPECT_EQ(control.penalty(9, PenaltyKind::LapOff, ""), "kein Auto 9");
    EXPECT_EQ(control.strikeLap(0), "kein Auto 0");
    EXPECT_EQ(control.strikeLap(1), "Auto 1 hat keine Runde zum Streichen");
    control.abort();
    control.next();
    control.start(10000, StartLink::Up);
    ticks(control, 10000, 16000);
    pass(control, 1, 16500);
    pass(control, 2, 16600);
    pass(control, 2, 18000); // a ghost: car 2 "completes" a lap in 1.4 s
    // The strike leaves car 2 with its crossing at 16600, which merely begins a lap, so a second
    // strike finds nothing. Left in, the ghost would make 23700 the end of its second lap, well
    // before car 1's finish at 30500.
    EXPECT_EQ(control.strikeLap(2), "");
    EXPECT_EQ(control.strikeLap(2), "Auto 2 hat keine Runde zum Streichen");
    pass(control, 1, 23500);
    pass(control, 2, 23700);
    // The race as if the ghost had never crossed: car 1 finishes first.
    EXPECT_EQ(pass(control, 1, 30500).race.place, 1);
    EXPECT_EQ(pass(control, 2, 30700).race.place, 2);
    EXPECT_EQ(order(control.classification()), "1 2");
    // Car 1's 14500 becomes 19500 against car 2's 14700, which turns the order round. The session
    // has ended by now, so the penalty has to reach the current log and the copy among the ended
    // ones.
    EXPECT_EQ(control.penalty(1, PenaltyKind::FiveSeconds, "Abkürzung"), "")
        << "a penalty after the finish";
    EXPECT_EQ(order(control.classification()), "2 1");
    EXPECT_EQ(order(classify(control.ended().back())), "2 1") << "the evening's copy too";
}

TEST(RaceControl, TheMarksOfTheRaceFile) {
    RaceControl control(Programme({race(2, 0, 5)}));
    control.start(0, StartLink::Up);
    ticks(control, 0, 3000);
    pass(control, 3, 3500);
    control.setYellow(true);
    EXPECT_FALSE(control.setYellow(true)) << "no change";
    ticks(control, 3000, 6000);
    pass(control, 1, 6500);
    control.setYellow(false);
    control.abort();
    const std::vector<SessionMark> taken = control.takeMarks();
    std::vector<SessionMark::Kind> kinds;
    for (const SessionMark& m : taken)
        kinds.push_back(m.kind);
    using K = SessionMark::Kind;
    // The jump start brings two marks, its own and the penalty's, and the repeated yellow brings
    // none. Start stands before Yellow although the flag is set before the ticks reach 6000, so
    // this is not simply the order of the calls above.
    EXPECT_EQ(kinds, (std::vector<K>{K::Session, K::JumpStart, K::Penalty, K::Start, K::Yellow,
                                     K::Clear, K::Aborted}));
    EXPECT_TRUE(control.takeMarks().empty()) << "taken once";
    ASSERT_EQ(taken.size(), 7u);
    EXPECT_EQ(taken[3].unitTime, std::int32_t(3500 + UnitAhead + 2500))
        << "the lights out on the unit's clock, from the jump start's passage";
}

TEST(RaceControl, MarksWaitingAreBounded) {
    RaceControl control(Programme({race(2)}));
    control.start(0, StartLink::Up);
    // The flag alternates because a repeat is no change and adds no mark. More marks are made than
    // may wait, and the list has to stop at 256.
    for (std::size_t i = 0; i < RaceControl::MaxMarks + 10; ++i)
        control.setYellow(i % 2 == 0);
    EXPECT_EQ(control.takeMarks().size(), 256u);
}

TEST(RaceControl, TimeLeftRunsFromTheLights) {
    RaceControl control(Programme({race(0, 2)}));
    EXPECT_EQ(control.remaining(0), 120000);
    control.start(0, StartLink::Up);
    ticks(control, 0, 6000);
    // The lights went out at 6000, so an earlier moment must not give more than the full two
    // minutes.
    EXPECT_EQ(control.remaining(5000), 120000) << "not before the lights go out";
    EXPECT_EQ(control.remaining(16000), 110000) << "before any crossing";
    pass(control, 1, 20000);
    // 26000 - 6000 = 20000 are used up; the crossing at 20000 must not shift the start of the
    // time.
    EXPECT_EQ(control.remaining(26000), 100000) << "after it, on the unit's clock";
    RaceControl laps(Programme({race(3)}));
    EXPECT_EQ(laps.remaining(0), std::nullopt);
}

TEST(RaceControl, ZeitNullenRestartsTheSession) {
    RaceControl control(Programme::oneSession(RaceRule{2, 0}));
    // A restart has no lights to take the start from, so the first crossing cannot be a jump start
    // and the log has no start time. The two laps then run from 100 to 14100.
    control.restart();
    EXPECT_EQ(control.programme().state(), SessionState::Running) << "no countdown";
    EXPECT_FALSE(pass(control, 1, 100).jumpStart);
    EXPECT_EQ(control.log().start, std::nullopt) << "the first crossing starts the clock";
    pass(control, 1, 7100);
    EXPECT_EQ(pass(control, 1, 14100).race.place, 1);
    control.restart();
    EXPECT_EQ(control.programme().state(), SessionState::Running);
    EXPECT_TRUE(control.log().passages.empty());
}

namespace {

// Writes a row per car, so that two classifications compare as text and a failure shows the
// differing value. A missing best lap reads as a dash and a missing gap is left out, which keeps
// both apart from zero. A field added to ClassifiedCar must be added here too, or the test below
// will not see it differ.
std::string everything(const std::vector<ClassifiedCar>& cars) {
    std::string text;
    for (const ClassifiedCar& c : cars) {
        text += std::to_string(c.place) + ":" + std::to_string(c.car) + " laps " +
                std::to_string(c.laps) + " at " + std::to_string(c.latestPassage) + " best " +
                (c.bestLap ? std::to_string(*c.bestLap) : "-") + " total " +
                std::to_string(c.totalTime) + " pen " + std::to_string(c.penaltyMillis) + "/" +
                std::to_string(c.lapsOff) + (c.finished ? " F" : "") + (c.jumpStart ? " J" : "");
        for (const std::string& p : c.penalties)
            text += " [" + p + "]";
        if (c.gap)
            text +=
                " gap " + std::to_string(c.gap->laps) + "/" + std::to_string(c.gap->milliseconds);
        text += "\n";
    }
    return text;
}

} // namespace

// The classification the page shows is kept up to date as the passages
// come; at every moment of an evening it must be what the report redoes
// from the session's log alone. An evening of every kind of session, with
// jump starts, ghosts struck during and after a session, penalties, an
// abort and a restart, driven by a fixed pseudo-random script.
TEST(RaceControl, TheClassificationKeptIsTheLogsReplay) {
    RaceControl control(Programme({Session{SessionKind::Training, 0, 2, 0}, qualifying(2),
                                   race(12, 0, 5), race(0, 2, 10), race(8)}));
    std::uint32_t seed = 20270104;
    auto random = [&](std::uint32_t below) {
        // The product wraps at 32 bits, and the fixed seed repeats the same evening in each run.
        // The lowest eight bits are dropped because they cycle quickly in a generator of this
        // kind. Results lie between 0 and below - 1.
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    };
    RaceControl::Millis now = 0;
    int compared = 0;
    // A failing ASSERT leaves this lambda but not the test, so the script runs on and compared
    // misses that round. The ended sessions are compared again each time, which would show a later
    // change leaking into an earlier result.
    auto same = [&](const char* after) {
        ASSERT_EQ(everything(control.classification()), everything(classify(control.log())))
            << "after " << after << " at " << now;
        for (std::size_t i = 0; i < control.ended().size(); ++i)
            ASSERT_EQ(everything(control.endedClassification(i)),
                      everything(classify(control.ended()[i])))
                << "ended session " << i << " after " << after;
        ++compared;
    };
    for (int session = 0; session < 5; ++session) {
        ASSERT_EQ(control.start(now, StartLink::Up), "") << "session " << session;
        // During the countdown a car or two may jump.
        for (RaceControl::Millis end = now + 6000; now < end; now += 100) {
            control.tick(now, true);
            if (random(40) == 0)
                control.passage(1 + int(random(6)), std::int32_t(now) + UnitAhead, true, now);
        }
        same("the lights");
        const bool abortThisOne = session == 3;
        // The bound stops a session that does not end by itself; at about 600 ms a step it allows
        // some four minutes.
        for (int step = 0; step < 400 && control.programme().live(); ++step) {
            now += 150 + random(900);
            // Drawn before the action is chosen. Adding, removing or moving a draw changes the
            // rest of the evening.
            const int car = 1 + int(random(6));
            switch (random(60)) {
            case 0:
                // Refusals of strikes and penalties are ignored, as they too must leave both
                // classifications equal.
                control.strikeLap(car);
                same("a lap struck");
                break;
            case 1:
                control.penalty(car, PenaltyKind(random(3)), "Abkürzung");
                same("a penalty");
                break;
            case 2:
                if (session == 1 && step > 200) {
                    control.restart();
                    same("a restart");
                }
                break;
            default:
                // The third argument is false about once in 25 passages, so both kinds enter the
                // comparison.
                control.passage(car, std::int32_t(now) + UnitAhead, random(25) != 0, now);
                same("a passage");
            }
            control.tick(now, true);
            // Step 150 comes on average 90 seconds into this two-minute race, before its time is
            // up.
            if (abortThisOne && step == 150)
                control.abort();
        }
        // A session that used up its steps is closed here, so that the strike and the penalty
        // below meet an ended one.
        if (control.programme().live())
            control.abort();
        // After its end: a ghost struck and a penalty go into its result.
        control.strikeLap(1 + int(random(6)));
        // A lap off suits sessions of different kinds, whereas a time penalty would be refused
        // outside a race.
        control.penalty(1 + int(random(6)), PenaltyKind::LapOff, "");
        same("the end");
        control.next();
    }
    EXPECT_EQ(control.ended().size(), 5u);
    // The lights and the end give two comparisons a session, ten in all, so a count above 500
    // shows that the steps between them were driven.
    EXPECT_GT(compared, 500) << "the script ran the sessions";
}
