/*
 * Checks that a recorded session can be written as CSV text and understood again. A mark goes
 * through markLine into a row, through fieldsOf into its car, unit and mark columns, and through
 * markOf back into a SessionMark that must match the one written. markOf answers with either a
 * mark or a German sentence saying why the text is none, so the tests ask which of the two they
 * hold before they open it. applyMark then replays marks onto a SessionLog, where a strike needs
 * its passage to be there already.
 */
#include "timing/session_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace timing;

namespace {

// The one-digit month, day and minute show the zero padding: minute 4 has to come out as 04, in
// file names as well as in rows.
const LocalTime Evening{2027, 1, 4, 20, 4, 31, 250};

// The fields of a mark row the reader hands over: car, unit_ms and the
// last column; the row's other fields are empty.
struct Fields {
    std::string car, unit, mark;
};

// Splits one CSV row: a comma parts fields only outside quotes, and a doubled quote inside quotes
// stands for one. Where the penalty row ends in three quotes, the first two give the quote after
// Kurve 2 and the third closes the field.
Fields fieldsOf(const std::string& line) {
    // One empty field to begin with, so that back() is valid from the first character on.
    std::vector<std::string> fields{""};
    bool quoted = false;
    // Stops before the closing CR LF. Adding 2 to i rather than subtracting it from size() keeps a
    // very short line from wrapping the unsigned length, and line[i + 1] stays in range.
    for (std::size_t i = 0; i + 2 < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            if (quoted && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    EXPECT_EQ(fields.size(), 9u) << line;
    // EXPECT_EQ lets the helper run on after a wrong count, so the fields are brought to nine
    // before index 8 is read.
    fields.resize(9);
    return {fields[1], fields[3], fields[8]};
}

} // namespace

TEST(SessionRecord, FileNamesAndHeaders) {
    EXPECT_EQ(sessionFileName(Evening, SessionKind::Qualifying),
              "2027-01-04_20-04-31_qualifying.csv");
    // The optional number goes between the time and the kind; left out, it leaves no trace in the
    // name.
    EXPECT_EQ(sessionFileName(Evening, SessionKind::Race, 2), "2027-01-04_20-04-31_2_race.csv");
    EXPECT_EQ(sessionFileName(Evening, SessionKind::Training), "2027-01-04_20-04-31_training.csv");
    EXPECT_EQ(sessionHeader(SessionKind::Qualifying),
              "time,car,driver,unit_ms,lap_ms,laps,best_lap_ms,place,qualifying\r\n");
    // The best lap is never set, so its column stays empty between the 3 laps and place 1. The
    // last column is empty too, since it belongs to the marks.
    RecordedPassage p;
    p.wallClock = Evening;
    p.car = 2;
    p.driver = "Ben";
    p.unitTime = 84370;
    p.lap = 7012;
    p.lapCount = 3;
    p.place = 1;
    EXPECT_EQ(sessionPassageLine(p), "2027-01-04T20:04:31.250,2,Ben,84370,7012,3,,1,\r\n");
    for (const SessionKind kind :
         {SessionKind::Training, SessionKind::Qualifying, SessionKind::Race})
        EXPECT_EQ(kindOfWord(kindWord(kind)), kind);
    EXPECT_EQ(kindOfWord("final"), std::nullopt);
}

TEST(SessionRecord, MarksReadBackAsWritten) {
    using K = SessionMark::Kind;
    SessionMark session = SessionMark::of(K::Session);
    session.session = Session{SessionKind::Race, 10, 0, 5};
    SessionMark grid = SessionMark::of(K::Grid);
    grid.grid = {3, 1, 2};
    SessionMark penalty = SessionMark::of(K::Penalty, 4);
    // The comma and the quotes in the reason force the writer to quote the whole field and to
    // double the quotes within it.
    penalty.penalty = Penalty{4, PenaltyKind::TenSeconds, "Abkürzung, \"Kurve 2\""};
    SessionMark lapOff = SessionMark::of(K::Penalty, 2);
    // An empty reason must leave no blank behind "-1lap".
    lapOff.penalty = Penalty{2, PenaltyKind::LapOff, ""};
    struct Case {
        const char* what;
        SessionMark mark;
        std::string line;
    };
    // Car 0 is written as an empty car column, and unit_ms is filled only for the start and the
    // strike. The start at -5 shows that a negative unit time keeps its sign both ways.
    const Case cases[] = {
        {"the session", session, "2027-01-04T20:04:31.250,,,,,,,,session Race 10 Laps +5s\r\n"},
        {"the grid", grid, "2027-01-04T20:04:31.250,,,,,,,,grid 3 1 2\r\n"},
        {"the start", SessionMark::of(K::Start, 0, -5),
         "2027-01-04T20:04:31.250,,,-5,,,,,start\r\n"},
        {"a jump start", SessionMark::of(K::JumpStart, 3),
         "2027-01-04T20:04:31.250,3,,,,,,,jumpstart\r\n"},
        {"a penalty with a reason to quote", penalty,
         "2027-01-04T20:04:31.250,4,,,,,,,\"penalty +10s Abkürzung, \"\"Kurve 2\"\"\"\r\n"},
        {"a lap off", lapOff, "2027-01-04T20:04:31.250,2,,,,,,,penalty -1lap\r\n"},
        {"a strike", SessionMark::of(K::Strike, 2, 95020),
         "2027-01-04T20:04:31.250,2,,95020,,,,,strike\r\n"},
        {"yellow", SessionMark::of(K::Yellow), "2027-01-04T20:04:31.250,,,,,,,,yellow\r\n"},
        {"clear", SessionMark::of(K::Clear), "2027-01-04T20:04:31.250,,,,,,,,clear\r\n"},
        {"aborted", SessionMark::of(K::Aborted), "2027-01-04T20:04:31.250,,,,,,,,aborted\r\n"},
    };
    for (const Case& c : cases) {
        const std::string line = markLine(Evening, c.mark);
        EXPECT_EQ(line, c.line) << c.what;
        const Fields f = fieldsOf(line);
        const auto read = markOf(f.car, f.unit, f.mark);
        // Must be an ASSERT: the std::get below would throw on a refusal. The message's own
        // std::get runs only when the check fails, when the string is what is held.
        ASSERT_TRUE(std::holds_alternative<SessionMark>(read))
            << c.what << ": " << std::get<std::string>(read);
        const SessionMark& back = std::get<SessionMark>(read);
        EXPECT_EQ(back.kind, c.mark.kind) << c.what;
        EXPECT_EQ(back.car, c.mark.car) << c.what;
        EXPECT_EQ(back.unitTime, c.mark.unitTime) << c.what;
        EXPECT_EQ(back.session, c.mark.session) << c.what;
        EXPECT_EQ(back.grid, c.mark.grid) << c.what;
        EXPECT_EQ(back.penalty.kind, c.mark.penalty.kind) << c.what;
        EXPECT_EQ(back.penalty.reason, c.mark.penalty.reason) << c.what;
    }
}

TEST(SessionRecord, ALongReasonIsCut) {
    SessionMark penalty = SessionMark::of(SessionMark::Kind::Penalty, 1);
    // Only the reason is cut, 500 characters to 40; the "penalty +5s " before it does not count
    // towards the 40. The +5s is what a penalty gets whose kind was not set.
    penalty.penalty.reason = std::string(500, 'r');
    const Fields f = fieldsOf(markLine(Evening, penalty));
    EXPECT_EQ(f.mark, "penalty +5s " + std::string(40, 'r'));
}

TEST(SessionRecord, RefusesWhatIsNoMark) {
    struct Case {
        const char* what;
        Fields fields;
        std::string why;
    };
    // The refusal quotes what was wrong: the whole text for a penalty or session, but just the x
    // for a grid whose 1 was fine. A unit time of "x" is refused in the same words as a missing
    // one.
    const Case cases[] = {
        {"an unknown word", {"", "", "flag"}, "unbekannte Marke flag"},
        {"a jump start without a car", {"", "", "jumpstart"}, "jumpstart ohne Auto von 1 bis 8"},
        {"a car out of range", {"9", "", "penalty +5s"}, "penalty ohne Auto von 1 bis 8"},
        {"a start without its time", {"", "", "start"}, "start ohne unit_ms"},
        {"a strike without its time", {"2", "x", "strike"}, "strike ohne unit_ms"},
        {"another penalty", {"2", "", "penalty +7s"}, "penalty +7s ist keine Strafe"},
        {"a session that is none", {"", "", "session Race"}, "session Race ist kein Lauf"},
        {"a grid of no cars", {"", "", "grid 1 x"}, "grid mit x statt eines Autos"},
    };
    for (const Case& c : cases) {
        const auto read = markOf(c.fields.car, c.fields.unit, c.fields.mark);
        ASSERT_TRUE(std::holds_alternative<std::string>(read)) << c.what;
        EXPECT_EQ(std::get<std::string>(read), c.why) << c.what;
    }
}

TEST(SessionRecord, MarksRebuildTheLog) {
    SessionLog log;
    // Two passages of car 2 at 1000 and 8000, there before any mark, so that the strikes below
    // have something to meet or miss.
    log.passages = {{2, 1000, true, false, 0}, {2, 8000, true, false, 0}};
    SessionMark session = SessionMark::of(SessionMark::Kind::Session);
    session.session = Session{SessionKind::Qualifying, 0, 3, 0};
    EXPECT_TRUE(applyMark(log, session));
    EXPECT_EQ(log.session.kind, SessionKind::Qualifying);
    EXPECT_TRUE(applyMark(log, SessionMark::of(SessionMark::Kind::Start, 0, 500)));
    EXPECT_EQ(log.start, 500);
    EXPECT_TRUE(applyMark(log, SessionMark::of(SessionMark::Kind::JumpStart, 4)));
    EXPECT_EQ(log.jumpStarts, std::vector<int>{4});
    // 7000 lies between the two passages and equals neither, so applyMark returns false; a strike
    // is not moved to the nearest passage.
    EXPECT_FALSE(applyMark(log, SessionMark::of(SessionMark::Kind::Strike, 2, 7000)))
        << "no such passage";
    EXPECT_TRUE(applyMark(log, SessionMark::of(SessionMark::Kind::Strike, 2, 8000)));
    EXPECT_TRUE(log.passages[1].struck);
    EXPECT_TRUE(applyMark(log, SessionMark::of(SessionMark::Kind::Aborted)));
    EXPECT_TRUE(log.aborted);
}
