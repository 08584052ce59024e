// What the board shows of an evening, driven through the race control as
// the page drives it: each step of a programme and the board it gives.
#include "support/ProgrammeDrive.h"
#include "timing/session_board.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace timing;
using namespace programme_drive;

namespace {

// The index is the car number. Car 3's name carries markup to show that the board hands names on
// unchanged.
DriverNames names() {
    DriverNames n;
    n[1] = "Anna";
    n[2] = "Ben";
    n[3] = "<b>Lena</b>";
    return n;
}

// Fixes the names and the decimal point, so that the tests vary just the control and the time.
SessionBoard board(const RaceControl& control, RaceControl::Millis now) {
    return sessionBoard(control, now, names(), ".");
}

// The cars of a classification as "place car driver laps best gap [penalties]".
std::vector<std::string> listed(const std::vector<BoardCar>& cars) {
    // "2 1 Anna 0 - +1 Runde [-1 Runde]" is place 2, car 1, no laps, no best lap, one lap behind,
    // with a penalty. A "-" stands for an empty text, and a closing " F" for a car that has
    // finished.
    std::vector<std::string> lines;
    for (const BoardCar& c : cars) {
        std::string line = std::to_string(c.place) + " " + std::to_string(c.car) + " " + c.driver +
                           " " + std::to_string(c.laps) + " " + (c.best.empty() ? "-" : c.best) +
                           " " + (c.gap.empty() ? "-" : c.gap);
        // The penalties keep the order of the row, so a test also notices when they change places.
        for (const std::string& p : c.penalties)
            line += " [" + p + "]";
        lines.push_back(line + (c.finished ? " F" : ""));
    }
    return lines;
}

// Position, car and driver, as in "1 2 Ben": car 2 starts from the front.
std::vector<std::string> grid(const SessionBoard& b) {
    std::vector<std::string> lines;
    for (const GridSlot& s : b.grid)
        lines.push_back(std::to_string(s.position) + " " + std::to_string(s.car) + " " + s.driver);
    return lines;
}

// A 1-minute qualifying from the lights out at 6000: car 2 the faster
// (7000 against 7100 ms), car 1 second; it ends at 67500.
void qualify(RaceControl& control) {
    // The times are absolute, so this has to be the control's first session, started at 0.
    control.start(0, StartLink::Up);
    ticks(control, 0, 6000);
    // The first crossings start the clocks. Car 1 then laps in 7100 twice (14100, 21200), car 2 in
    // 7000 twice (14100, 21100).
    pass(control, 1, 7000);
    pass(control, 2, 7100);
    pass(control, 1, 14100);
    pass(control, 2, 14100);
    pass(control, 1, 21200);
    pass(control, 2, 21100);
    // The minute from 6000 is over at 66000, so these crossings take the flag. They complete a
    // third lap for both cars, too slow to alter the best laps.
    pass(control, 1, 67000);
    pass(control, 2, 67500);
}

} // namespace

// The line is made of the session's place in the programme, its kind and its state. The cases take
// it through waiting, countdown, running, time up, finished and aborted.
TEST(SessionBoard, TheHeadLineNamesTheSessionAndWhereItStands) {
    struct Case {
        const char* what;
        std::vector<Session> sessions;
        std::function<RaceControl::Millis(RaceControl&)> drive; // returns now
        std::string head;
        std::string stem;
        std::optional<std::int64_t> remaining;
    };
    // Each drive function brings a new control to the state in question and returns the time at
    // which the board is then asked for.
    const Case cases[] = {
        {"a laps race waiting",
         {training(0), race(10)},
         [](RaceControl& c) {
             // A session has to be started before it can be broken off; next() then brings up the
             // second one without starting it.
             c.start(0);
             c.abort();
             c.next();
             return RaceControl::Millis{1000};
         },
         "Lauf 2 von 2 · Rennen · 10 Runden",
         "",
         std::nullopt},
        {"open training waiting",
         {training(0), race(10)},
         [](RaceControl&) { return RaceControl::Millis{0}; },
         "Lauf 1 von 2 · Training",
         "",
         std::nullopt},
        {"open training running",
         {training(0)},
         [](RaceControl& c) {
             c.start(0);
             ticks(c, 0, 6000);
             return RaceControl::Millis{9000};
         },
         "Lauf 1 von 1 · Training",
         "",
         std::nullopt},
        {"the countdown",
         {qualifying(3)},
         [](RaceControl& c) {
             // No ticks are needed: the start alone puts the session into its countdown, and 2500
             // lies before the lights out at 6000.
             c.start(0);
             return RaceControl::Millis{2500};
         },
         "Lauf 1 von 1 · Qualifying · Start",
         "",
         std::nullopt},
        {"a qualifying's time left, rounded up",
         {training(0), qualifying(3), race(5), race(5)},
         [](RaceControl& c) {
             // After an abort, start() goes straight on to the following session, so the second
             // call starts the qualifying without a next().
             c.start(0);
             c.abort();
             c.start(1000);
             ticks(c, 1000, 7000);
             // Out at 7000: 180 s less 46.5 s is 133.5 s, shown as 2:14.
             return RaceControl::Millis{53500};
         },
         "Lauf 2 von 4 · Qualifying · noch 2:14",
         "Lauf 2 von 4 · Qualifying · ",
         133500},
        {"a laps race on its fifth lap",
         {training(0), training(0), race(10), race(3)},
         [](RaceControl& c) {
             // Two sessions are started and broken off in turn to reach the third, the race of ten
             // laps.
             c.start(0);
             c.abort();
             c.start(0);
             c.abort();
             c.start(0);
             ticks(c, 0, 6000);
             // Five crossings from 7000 to 35000 make four full laps, so the car is on its fifth.
             for (int lap = 0; lap < 5; ++lap)
                 pass(c, 1, 7000 + 7000 * lap);
             return RaceControl::Millis{36000};
         },
         "Lauf 3 von 4 · Rennen · Runde 5 von 10",
         "",
         std::nullopt},
        {"a laps race's last lap",
         {race(2)},
         [](RaceControl& c) {
             c.start(0);
             ticks(c, 0, 6000);
             // Two crossings are one lap of two, which leaves the last lap to drive.
             pass(c, 1, 7000);
             pass(c, 1, 14000);
             return RaceControl::Millis{15000};
         },
         "Lauf 1 von 1 · Rennen · Schlussrunde",
         "",
         std::nullopt},
        {"a time race before the first crossing",
         {race(0, 2)},
         [](RaceControl& c) {
             // The two minutes run from the lights out, not from the first crossing: 6000 + 120000
             // - 36000 = 90000 ms left.
             c.start(0);
             ticks(c, 0, 6000);
             return RaceControl::Millis{36000};
         },
         "Lauf 1 von 1 · Rennen · noch 1:30",
         "Lauf 1 von 1 · Rennen · ",
         90000},
        {"a qualifying whose time ran out",
         {qualifying(1)},
         [](RaceControl& c) {
             c.start(0);
             ticks(c, 0, 6000);
             // The minute ends at 66000. Car 2 does not cross after that, which keeps the session
             // open with no time left to show.
             pass(c, 1, 7000);
             pass(c, 2, 7100);
             pass(c, 1, 66500);
             // The minute is over; car 1 has taken its flag, car 2 drives on.
             pass(c, 1, 67000);
             return RaceControl::Millis{67500};
         },
         "Lauf 1 von 1 · Qualifying · Zeit abgelaufen",
         "",
         std::nullopt},
        {"a session that finished",
         {race(1)},
         [](RaceControl& c) {
             c.start(0);
             ticks(c, 0, 6000);
             // The first crossing starts the clock and the second completes the only lap; with no
             // other car under way the session is finished.
             pass(c, 1, 7000);
             pass(c, 1, 14000);
             return RaceControl::Millis{15000};
         },
         "Lauf 1 von 1 · Rennen · beendet",
         "",
         std::nullopt},
        {"a session broken off",
         {race(5), race(5)},
         [](RaceControl& c) {
             c.start(0);
             ticks(c, 0, 6000);
             c.abort();
             return RaceControl::Millis{7000};
         },
         "Lauf 1 von 2 · Rennen · abgebrochen",
         "",
         std::nullopt},
    };
    for (const Case& c : cases) {
        // A control of its own for each case, since the drive functions count their times from a
        // session not yet started.
        RaceControl control{Programme(c.sessions)};
        // The drive has to run before the board is built, as it both moves the control and
        // supplies the time.
        const RaceControl::Millis now = c.drive(control);
        const SessionBoard b = board(control, now);
        EXPECT_EQ(b.head, c.head) << c.what;
        // The stem is the head without its time. In these cases it is filled exactly where a
        // remaining time is given, and empty otherwise.
        EXPECT_EQ(b.headStem, c.stem) << c.what;
        EXPECT_EQ(b.remainingMs, c.remaining) << c.what;
    }
}

// One light for each full second since the start: none at 500, three at 3999, five at 5500, and at
// 6000 no lights at all because the session runs.
TEST(SessionBoard, TheStartLightsComeOnOneASecondThenGo) {
    struct Case {
        const char* what;
        RaceControl::Millis at;
        std::optional<int> lights;
        SessionState state;
    };
    const Case cases[] = {
        {"the countdown's first second", 500, 0, SessionState::Countdown},
        {"the first light", 1000, 1, SessionState::Countdown},
        {"three", 3999, 3, SessionState::Countdown},
        {"all five", 5500, 5, SessionState::Countdown},
        {"out: the session runs", 6000, std::nullopt, SessionState::Running},
    };
    RaceControl control{Programme({race(5)})};
    control.start(0);
    // Where the next stretch of ticks begins. The cases share one control, so their times must
    // rise.
    RaceControl::Millis ticked = 0;
    for (const Case& c : cases) {
        ticks(control, ticked, c.at);
        // A tick at the very time of the case, so the control has seen that moment before the
        // board is read.
        control.tick(c.at, true);
        // One past the tick just given, so the next stretch does not repeat it.
        ticked = c.at + 1;
        const SessionBoard b = board(control, c.at);
        // No value differs from 0: 0 is a countdown with its lights still dark, no value is a
        // session without a countdown.
        EXPECT_EQ(b.lights, c.lights) << c.what;
        EXPECT_EQ(b.state, c.state) << c.what;
    }
}

TEST(SessionBoard, JumpStartFlagAndPenaltiesInTheRows) {
    // The third argument is the penalty for a jump start in seconds, which comes back in the row
    // as "+5 s Frühstart".
    RaceControl control{Programme({race(3, 0, 5)})};
    control.start(0);
    ticks(control, 0, 2000);
    // 2500 lies between the start at 0 and the lights out at 6000, which makes this crossing a
    // jump start. The car gets its row and its penalty at once.
    pass(control, 3, 2500);
    SessionBoard b = board(control, 2600);
    EXPECT_EQ(b.jumpStarts, (std::vector<std::string>{"Frühstart Auto 3"}));
    EXPECT_EQ(listed(*b.cars), (std::vector<std::string>{"1 3 <b>Lena</b> 0 - - [+5 s Frühstart]"}))
        << "the name as it is, markup and all: the page sets it as text";
    EXPECT_EQ(b.flag, "");

    ticks(control, 2000, 6000);
    // Car 1's first crossing only starts its clock, so it has no lap yet when a lap is taken off
    // below; its row stays at 0 laps.
    pass(control, 1, 6500);
    pass(control, 3, 6600);
    EXPECT_TRUE(control.setYellow(true));
    // Two penalties for one car must both stay in its row. The second has no reason, so nothing
    // follows its "-1 Runde".
    control.penalty(1, PenaltyKind::TenSeconds, "Abdrängen");
    control.penalty(1, PenaltyKind::LapOff, "");
    b = board(control, 7000);
    EXPECT_EQ(b.flag, "Gelbe Flagge");
    EXPECT_EQ(b.jumpStarts, (std::vector<std::string>{"Frühstart Auto 3"})) << "named all along";
    // Car 3's first lap ran from its jump; car 1's lap taken off leaves none.
    EXPECT_EQ(listed(*b.cars),
              (std::vector<std::string>{"1 3 <b>Lena</b> 1 - - [+5 s Frühstart]",
                                        "2 1 Anna 0 - +1 Runde [+10 s Abdrängen] [-1 Runde]"}));
    control.setYellow(false);
    EXPECT_EQ(board(control, 7100).flag, "") << "gone once the track is clear";
}

// Goes through a whole evening on one control, as the last result, the grid and the points table
// depend on the sessions before.
TEST(SessionBoard, BetweenSessionsTheGridTheLastResultAndTheEvening) {
    RaceControl control{Programme({qualifying(1), race(1), race(1), race(1)})};
    qualify(control);
    SessionBoard b = board(control, 68000);
    EXPECT_EQ(b.state, SessionState::Finished);
    // The rows are optional and are absent before a session begins, so this is checked before they
    // are read.
    ASSERT_TRUE(b.cars);
    // Ben leads by best lap though both have three laps; the gap is 7100 - 7000 = 100 ms.
    EXPECT_EQ(listed(*b.cars),
              (std::vector<std::string>{"1 2 Ben 3 7.000 - F", "2 1 Anna 3 7.100 +0.100 F"}))
        << "a qualifying by best lap";
    EXPECT_FALSE(b.last) << "the result is the table itself";
    EXPECT_TRUE(b.grid.empty()) << "no race comes up yet";
    EXPECT_TRUE(b.table.empty()) << "one session is no evening";

    // Moving on turns the qualifying from the current table into the last result and makes its
    // order the grid of the race.
    EXPECT_EQ(control.next(), "");
    b = board(control, 69000);
    EXPECT_EQ(b.head, "Lauf 2 von 4 · Rennen · 1 Runde");
    EXPECT_FALSE(b.cars) << "the race has not begun";
    ASSERT_TRUE(b.last);
    EXPECT_EQ(b.last->title, "Qualifying 1 Minute");
    EXPECT_EQ(listed(b.last->cars),
              (std::vector<std::string>{"1 2 Ben 3 7.000 - F", "2 1 Anna 3 7.100 +0.100 F"}));
    EXPECT_EQ(grid(b), (std::vector<std::string>{"1 2 Ben", "2 1 Anna"}));

    // Lights out follows at 76000; until then the grid stays on the board, and the last result
    // makes way.
    control.start(70000);
    b = board(control, 71000);
    EXPECT_EQ(grid(b), (std::vector<std::string>{"1 2 Ben", "2 1 Anna"})) << "during the lights";
    EXPECT_FALSE(b.last) << "the lights have the screen";
    ticks(control, 70000, 76000);
    EXPECT_TRUE(board(control, 76000).grid.empty()) << "the race is under way";
    // Ben crosses the line first, but Anna completes the one lap first, at 83000 against 83500,
    // and wins.
    pass(control, 2, 76500);
    pass(control, 1, 76600);
    pass(control, 1, 83000);
    pass(control, 2, 83500);
    b = board(control, 84000);
    ASSERT_EQ(b.table.size(), 2u) << "two sessions make an evening";
    EXPECT_EQ(b.table[0].driver, "Anna");
    // The winner's 10 points and the second's 8 come from the race; Ben's lead in the qualifying
    // brings him neither points nor a win.
    EXPECT_EQ(b.table[0].points, 10);
    EXPECT_EQ(b.table[0].wins, 1);
    EXPECT_EQ(b.table[0].races, 1);
    // Her race lap, 83000 - 76600 = 6400, was quicker, but a first lap is no best lap. The 7100
    // from the qualifying stands, and so does Ben's 7.000 for the evening.
    EXPECT_EQ(b.table[0].best, "7.100");
    EXPECT_EQ(b.table[1].driver, "Ben");
    EXPECT_EQ(b.table[1].points, 8);
    EXPECT_EQ(b.table[1].wins, 0);
    EXPECT_EQ(b.table[1].best, "7.000");
    EXPECT_EQ(b.table[1].place, 2);
    EXPECT_EQ(b.eveningBest, "Schnellste Runde des Abends: 7.000 s von Ben");

    // A race broken off counts for nothing and says so.
    control.start(90000);
    ticks(control, 90000, 96000);
    // One crossing puts a car into the race, so the aborted session is not merely an empty one.
    pass(control, 2, 96500);
    control.abort();
    control.next();
    b = board(control, 97000);
    EXPECT_EQ(b.head, "Lauf 4 von 4 · Rennen · 1 Runde");
    ASSERT_TRUE(b.last);
    EXPECT_EQ(b.last->title, "Rennen 1 Runde · abgebrochen");
    EXPECT_TRUE(b.last->aborted);
    // The points are those from before the aborted race.
    EXPECT_EQ(b.table[0].points, 10);
    EXPECT_EQ(b.table[1].points, 8);
}

// The separator must reach both the best lap and the gap, and a car without a name is shown by its
// number, as "Auto 2".
TEST(SessionBoard, TheNumbersFollowTheWindowsSeparatorAndUnnamedCarsAreNamed) {
    RaceControl control{Programme({qualifying(1), race(1)})};
    qualify(control);
    DriverNames unnamed;
    const SessionBoard b = sessionBoard(control, 68000, unnamed, ",");
    EXPECT_EQ(listed(*b.cars),
              (std::vector<std::string>{"1 2 Auto 2 3 7,000 - F", "2 1 Auto 1 3 7,100 +0,100 F"}));
}

TEST(SessionBoard, AQualifyingBrokenOffGivesNoGrid) {
    RaceControl control{Programme({qualifying(1), qualifying(1), race(1)})};
    qualify(control); // car 2 ahead of car 1
    // Without a next(), this starts the second qualifying; its lights go out at 76000.
    control.start(70000);
    ticks(control, 70000, 76000);
    // Car 1 the faster this time, until the session is broken off.
    pass(control, 1, 77000);
    pass(control, 2, 77100);
    // Car 1 laps in 83500 - 77000 = 6500 and car 2 in 85100 - 77100 = 8000. A grid taken from this
    // session would put car 1 in front.
    pass(control, 1, 83500);
    pass(control, 2, 85100);
    control.abort();
    EXPECT_EQ(control.next(), "");
    const SessionBoard b = board(control, 86000);
    EXPECT_EQ(b.head, "Lauf 3 von 3 · Rennen · 1 Runde");
    // Ben in front is the order of the first qualifying, so the grid reaches back past the session
    // that was broken off.
    EXPECT_EQ(grid(b), (std::vector<std::string>{"1 2 Ben", "2 1 Anna"}))
        << "the grid of the qualifying that finished";
}
