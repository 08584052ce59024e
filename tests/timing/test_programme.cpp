/*
 * Checks the programme of an evening: a list of sessions, a position in it and the state of the
 * session there. Letter strings drive a Programme through its moves, and the resulting traces and
 * grid choices are compared. The text tests then turn sessions into words and settings values and
 * back, read whole sections with their problem lines, and save an evening and load it again.
 * Position and state link the two halves: what the saved section brings back has to be enough for
 * the grid to come out as before.
 */
#include "support/ProgrammeDrive.h"
#include "timing/programme.h"
#include "timing/programme_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace timing;
using programme_drive::qualifying;
using programme_drive::race;
using programme_drive::training;

namespace {

// Has no default branch, so a compiler can warn about a state that gets no name here; a value
// outside the enumeration falls through to the question mark.
const char* nameOf(SessionState state) {
    switch (state) {
    case SessionState::Waiting:
        return "Waiting";
    case SessionState::Countdown:
        return "Countdown";
    case SessionState::Running:
        return "Running";
    case SessionState::Finished:
        return "Finished";
    case SessionState::Aborted:
        return "Aborted";
    }
    return "?";
}

// Each step: S start, L lights out, F finish, A abort, N next, R restart.
// The trace: per step the position and state, "!" after a refused one.
std::string run(Programme& programme, const std::string& steps) {
    // The programme is taken by reference and stays as the steps left it, so a test can ignore the
    // trace and ask the object afterwards, as the grid test does.
    std::string trace;
    for (const char step : steps) {
        // Declared anew for each step, so that one refusal doesn't mark the steps after it. Start,
        // abort and next report a refusal as text; lights out, finish and restart report nothing
        // here, so a call without effect shows only as an unchanged state.
        std::string refused;
        switch (step) {
        case 'S':
            refused = programme.start();
            break;
        case 'L':
            programme.lightsOut();
            break;
        case 'F':
            programme.finish();
            break;
        case 'A':
            refused = programme.abort();
            break;
        case 'N':
            refused = programme.next();
            break;
        case 'R':
            programme.restart();
            break;
        }
        trace.append(trace.empty() ? "" : " ")
            .append(std::to_string(programme.current() + 1))
            .append(nameOf(programme.state()))
            .append(refused.empty() ? "" : "!");
    }
    return trace;
}

} // namespace

TEST(Programme, MovesThroughTheEvening) {
    const Programme evening({training(10), qualifying(3), race(10), race(0, 3)});
    struct Case {
        const char* what;
        std::string steps;
        std::string trace;
    };
    // In the last row three N steps reach session 4. After its finish N is refused and the state
    // stays Finished, but S counts down session 4 again, because there is no later session to move
    // to. In the other rows S moves on only from Finished: after an abort it repeats the same
    // session, and after N it starts the one already chosen.
    const Case cases[] = {
        {"start counts down, the lights start the session, its rule ends it", "SLF",
         "1Countdown 1Running 1Finished"},
        {"start after a finish is the next session", "SLFS",
         "1Countdown 1Running 1Finished 2Countdown"},
        {"start while one runs is refused", "SS", "1Countdown 1Countdown!"},
        {"start during the session is refused", "SLS", "1Countdown 1Running 1Running!"},
        {"abort, then start runs the same session again", "SLAS",
         "1Countdown 1Running 1Aborted 1Countdown"},
        {"abort during the countdown", "SA", "1Countdown 1Aborted"},
        {"abort with nothing running is refused", "A", "1Waiting!"},
        {"next waits for the next start", "NS", "2Waiting 2Countdown"},
        {"next while one runs is refused", "SLN", "1Countdown 1Running 1Running!"},
        {"next after an abort", "SANS", "1Countdown 1Aborted 2Waiting 2Countdown"},
        {"lights out only ends a countdown", "L", "1Waiting"},
        {"finish only ends a live session", "F", "1Waiting"},
        {"restart runs the session at once", "R", "1Running"},
        {"restart of a finished one runs it again", "SLFR",
         "1Countdown 1Running 1Finished 1Running"},
        {"after the last, next is refused and start runs the last again", "NNNSLFNS",
         "2Waiting 3Waiting 4Waiting 4Countdown 4Running 4Finished 4Finished! 4Countdown"},
    };
    for (const Case& c : cases) {
        // A copy, so that each row begins at the first session in the waiting state.
        Programme programme = evening;
        EXPECT_EQ(run(programme, c.steps), c.trace) << c.what;
    }
}

TEST(Programme, GridFromTheLatestFinishedQualifying) {
    struct Case {
        const char* what;
        std::vector<Session> sessions;
        std::string steps;
        // The 0-based index of the qualifying, or nothing when the current session has no grid.
        std::optional<int> grid;
    };
    // With two qualifyings, SLFSLFN finishes sessions 0 and 1 and then moves to the race, so the
    // grid is 1. SLFRAN finishes session 0, restarts it and breaks it off; the first finish still
    // counts, so the grid stays 0.
    const Case cases[] = {
        {"the race after a qualifying", {qualifying(3), race(10)}, "SLFN", 0},
        {"no qualifying: no grid", {training(), race(10)}, "SLFN", std::nullopt},
        {"a broken-off qualifying gives none", {qualifying(3), race(10)}, "SLAN", std::nullopt},
        {"the latest of two", {qualifying(3), qualifying(2), race(10)}, "SLFSLFN", 1},
        {"a second race still starts from it", {qualifying(3), race(10), race(5)}, "SLFSLFN", 0},
        {"the qualifying itself has no grid", {qualifying(3), race(10)}, "SLF", std::nullopt},
        {"run again and broken off, it keeps its grid", {qualifying(3), race(10)}, "SLFRAN", 0},
    };
    for (const Case& c : cases) {
        Programme programme(c.sessions);
        run(programme, c.steps);
        EXPECT_EQ(programme.gridFrom(), c.grid) << c.what;
    }
}

TEST(Programme, OneSessionFromTheRaceSection) {
    struct Case {
        const char* what;
        RaceRule rule;
        Session session;
    };
    // The first number of the rule is laps and the second minutes. With both zero there is no
    // race, and an open training takes its place.
    const Case cases[] = {
        {"no race: open training", {}, training()},
        {"a race of laps", {20, 0}, race(20)},
        {"a race of minutes", {0, 10}, race(0, 10)},
    };
    for (const Case& c : cases) {
        const Programme programme = Programme::oneSession(c.rule);
        ASSERT_EQ(programme.count(), 1) << c.what;
        EXPECT_EQ(programme.session(), c.session) << c.what;
        EXPECT_EQ(programme.state(), SessionState::Waiting) << c.what;
    }
}

TEST(Programme, SessionTexts) {
    struct Case {
        const char* what;
        Session session;
        std::string text;
    };
    // These words tell singular from plural: 1 Minute but 3 Minuten, 1 Runde but 10 Runden. The
    // settings values further down are written in English instead.
    const Case cases[] = {
        {"open training", training(), "Training"},
        {"timed training", training(10), "Training 10 Minuten"},
        {"qualifying", qualifying(3), "Qualifying 3 Minuten"},
        {"one minute", qualifying(1), "Qualifying 1 Minute"},
        {"race of laps", race(10), "Rennen 10 Runden"},
        {"race of one lap", race(1), "Rennen 1 Runde"},
        {"race of minutes", race(0, 3), "Rennen 3 Minuten"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sessionText(c.session), c.text) << c.what;
}

TEST(ProgrammeText, ReadsSessions) {
    struct Case {
        const char* what;
        std::string text;
        std::optional<Session> session;
    };
    // A bare number takes its unit from the kind: minutes for a training or qualifying, laps for a
    // race. The limits are tested from both sides, 999 against 1000 laps and 600 against 601
    // minutes. A text that can't be read whole, such as one with a word after the unit or a jump
    // start of 7 seconds, gives no session instead of a partly read one.
    const Case cases[] = {
        {"open training", "Training", training()},
        {"timed training, bare minutes", "Training 10", training(10)},
        {"qualifying", "Qualifying 3", qualifying(3)},
        {"qualifying with its unit", "Qualifying 3 Minutes", qualifying(3)},
        {"race, bare number is laps", "Race 10", race(10)},
        {"race of laps", "Race 10 Laps", race(10)},
        {"race of minutes", "Race 3 Minutes", race(0, 3)},
        {"German words, any case", "rennen 12 RUNDEN", race(12)},
        {"German minutes", "Rennen 5 Minuten", race(0, 5)},
        {"blanks around", "  Race\t10  Laps ", race(10)},
        {"jump start of 5 s", "Race 10 Laps +5s", race(10, 0, 5)},
        {"jump start of 10 s", "Race 3 Minutes +10s", race(0, 3, 10)},
        {"highest laps", "Race 999 Laps", race(999)},
        {"highest minutes", "Qualifying 600", qualifying(600)},
        {"too many laps", "Race 1000 Laps", std::nullopt},
        {"too many minutes", "Qualifying 601", std::nullopt},
        {"zero", "Race 0 Laps", std::nullopt},
        {"negative", "Qualifying -3", std::nullopt},
        {"qualifying needs minutes", "Qualifying", std::nullopt},
        {"a race needs a distance", "Race", std::nullopt},
        {"qualifying is no race of laps", "Qualifying 3 Laps", std::nullopt},
        {"other jump start", "Race 10 Laps +7s", std::nullopt},
        {"unknown kind", "Final 10", std::nullopt},
        {"unknown unit", "Race 10 Meters", std::nullopt},
        {"trailing words", "Race 10 Laps now", std::nullopt},
        {"no number", "Race abc Laps", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sessionOf(c.text), c.session) << c.what;
}

TEST(ProgrammeText, WritesWhatItReads) {
    // The sessions cover laps and minutes, an open training and both jump starts, so a part lost
    // in writing would make the comparison fail.
    for (const Session& session :
         {training(), training(10), qualifying(3), race(10), race(0, 3, 5), race(7, 0, 10)}) {
        const std::string value = sessionValue(session);
        EXPECT_EQ(sessionOf(value), session) << value;
    }
    // The round trip would also pass with other spellings the reader accepts, such as the German
    // words, so the written form is pinned here as well.
    EXPECT_EQ(sessionValue(race(10, 0, 5)), "Race 10 Laps +5s");
    EXPECT_EQ(sessionValue(qualifying(3)), "Qualifying 3 Minutes");
}

TEST(ProgrammeText, ReadsTheSectionTolerantly) {
    struct Case {
        const char* what;
        IniSection section;
        // Becomes the one session when the section leaves no readable one.
        RaceRule fallback;
        std::vector<Session> sessions;
        int current; // 0-based
        SessionState state;
        std::vector<std::string> problems;
    };
    // Session numbers only give the order: Session1 and Session3 become positions 0 and 1, while 0
    // and 21 are out of range. Current counts from 1, so 2 becomes position 1. A value that can't
    // be used costs one problem line and falls back by itself: with Current=3 and one session the
    // position returns to the first, but State=finished still holds. A long value is cut after 40
    // characters and gets an ellipsis.
    const Case cases[] = {
        {"no section: the race section's one race",
         {},
         {20, 0},
         {race(20)},
         0,
         SessionState::Waiting,
         {}},
        {"no section, no race: open training", {}, {}, {training()}, 0, SessionState::Waiting, {}},
        {"an evening with its position",
         {{"Session1", "Qualifying 3"},
          {"Session2", "Race 10 Laps"},
          {"Current", "2"},
          {"State", "finished"}},
         {20, 0},
         {qualifying(3), race(10)},
         1,
         SessionState::Finished,
         {}},
        {"ordered by number, gaps closed",
         {{"Session3", "Race 5"}, {"Session1", "Training"}},
         {},
         {training(), race(5)},
         0,
         SessionState::Waiting,
         {}},
        {"a bad session is left out with one line",
         {{"Session1", "Qualifying 3"}, {"Session2", "Race abc"}, {"Session3", "Race 10"}},
         {},
         {qualifying(3), race(10)},
         0,
         SessionState::Waiting,
         {"Programm: ungültige Angabe Session2=Race abc, ausgelassen"}},
        {"only bad sessions: the race section",
         {{"Session1", "Rase 10"}},
         {0, 5},
         {race(0, 5)},
         0,
         SessionState::Waiting,
         {"Programm: ungültige Angabe Session1=Rase 10, ausgelassen"}},
        {"a session number out of range",
         {{"Session21", "Race 10"}, {"Session0", "Race 10"}, {"Session1", "Training"}},
         {},
         {training()},
         0,
         SessionState::Waiting,
         {"Programm: ungültige Angabe Session21=Race 10, ausgelassen",
          "Programm: ungültige Angabe Session0=Race 10, ausgelassen"}},
        {"a position past the end",
         {{"Session1", "Training"}, {"Current", "3"}, {"State", "finished"}},
         {},
         {training()},
         0,
         SessionState::Finished,
         {"Programm: ungültige Angabe Current=3, es gilt Lauf 1"}},
        {"a bad state",
         {{"Session1", "Training"}, {"Session2", "Race 3"}, {"Current", "2"}, {"State", "paused"}},
         {},
         {training(), race(3)},
         1,
         SessionState::Waiting,
         {"Programm: ungültige Angabe State=paused, es gilt waiting"}},
        // Ovalis ended while the session ran: it was broken off.
        {"a running session was broken off",
         {{"Session1", "Race 3"}, {"State", "running"}},
         {},
         {race(3)},
         0,
         SessionState::Aborted,
         {}},
        {"so was a countdown",
         {{"Session1", "Race 3"}, {"State", "Countdown"}},
         {},
         {race(3)},
         0,
         SessionState::Aborted,
         {}},
        {"an unknown key",
         {{"Session1", "Race 3"}, {"Sessions", "5"}},
         {},
         {race(3)},
         0,
         SessionState::Waiting,
         {"Programm: unbekannte Angabe Sessions=5"}},
        {"a long value is cut in the line",
         {{"Session1", std::string(100, 'x')}},
         {},
         {training()},
         0,
         SessionState::Waiting,
         {"Programm: ungültige Angabe Session1=" + std::string(40, 'x') + "…, ausgelassen"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> problems;
        const Programme programme = programmeOf(c.section, c.fallback, problems);
        EXPECT_EQ(programme.sessions(), c.sessions) << c.what;
        EXPECT_EQ(programme.current(), c.current) << c.what;
        EXPECT_EQ(programme.state(), c.state) << c.what;
        // Compares the order too: the lines follow the entries of the section, so Session21 is
        // reported before Session0.
        EXPECT_EQ(problems, c.problems) << c.what;
    }
}

TEST(ProgrammeText, AnEveningSurvivesARestart) {
    Programme evening({training(10), qualifying(3), race(10, 0, 5), race(0, 3)});
    // Session 1 has to finish first, because the second start moves on to session 2 only from
    // there.
    evening.start();
    evening.lightsOut();
    evening.finish();
    evening.start(); // the qualifying counts down
    evening.lightsOut();
    evening.finish();
    const IniSection section = programmeSection(evening);
    // An ordered list of pairs, so this also fixes the order of the keys. As no time of beginning
    // was set, no Since key is written.
    const IniSection expected{{"Session1", "Training 10 Minutes"},
                              {"Session2", "Qualifying 3 Minutes"},
                              {"Session3", "Race 10 Laps +5s"},
                              {"Session4", "Race 3 Minutes"},
                              {"Current", "2"},
                              {"State", "finished"}};
    EXPECT_EQ(section, expected);
    std::vector<std::string> problems;
    Programme back = programmeOf(section, {}, problems);
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(back.sessions(), evening.sessions());
    EXPECT_EQ(back.current(), 1);
    EXPECT_EQ(back.state(), SessionState::Finished);
    // The qualifying before gives the grid after the restart too.
    back.next();
    // The section carries only a position and a state, with no record of sessions finished
    // earlier. After next() has moved to the race, the qualifying at index 1 has to be known as
    // finished from that state alone.
    EXPECT_EQ(back.gridFrom(), 1);
}

// When the evening began, as its race files name their start: kept
// through a restart, so that the files before midnight stay the evening's.
TEST(ProgrammeText, KeepsWhenTheEveningBegan) {
    struct Case {
        const char* what;
        IniSection section;
        std::string since;
        std::vector<std::string> problems;
    };
    // A missing Since is no problem and gives an empty text; one in another form gives the same
    // empty text plus one line. Neither touches the sessions, which the loop checks for each row.
    const Case cases[] = {
        {"kept",
         {{"Session1", "Race 3"}, {"Since", "2027-01-04_19-58-12"}},
         "2027-01-04_19-58-12",
         {}},
        {"letter case does not matter for the key",
         {{"Session1", "Race 3"}, {"since", "2027-01-04_19-58-12"}},
         "2027-01-04_19-58-12",
         {}},
        {"an older Ovalis kept none", {{"Session1", "Race 3"}}, "", {}},
        {"no stamp: the day's files",
         {{"Session1", "Race 3"}, {"Since", "2027-01-04 19:58"}},
         "",
         {"Programm: ungültige Angabe Since=2027-01-04 19:58, es gelten die Dateien von heute"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> problems;
        const Programme programme = programmeOf(c.section, {}, problems);
        EXPECT_EQ(programme.since(), c.since) << c.what;
        EXPECT_EQ(problems, c.problems) << c.what;
        EXPECT_EQ(programme.sessions(), std::vector<Session>{race(3)}) << c.what;
    }

    Programme evening({qualifying(3), race(10)});
    evening.setSince("2027-01-04_19-58-12");
    evening.start();
    evening.lightsOut();
    evening.finish();
    evening.start();
    EXPECT_EQ(evening.since(), "2027-01-04_19-58-12") << "the sessions do not move it";
    const IniSection section = programmeSection(evening);
    // back() on an empty section would be undefined, so an empty one ends the test here.
    ASSERT_FALSE(section.empty());
    EXPECT_EQ(section.back(),
              (std::pair<std::string, std::string>{"Since", "2027-01-04_19-58-12"}));
    std::vector<std::string> problems;
    // Reads the written stamp back, so writer and reader have to agree on its form.
    EXPECT_EQ(programmeOf(section, {}, problems).since(), "2027-01-04_19-58-12");
    EXPECT_TRUE(problems.empty());
}
