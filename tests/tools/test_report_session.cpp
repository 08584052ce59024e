// ovalis-report and the sessions of an evening: a session's race file as
// the race control's marks and passages write it, read back to the same
// classification; older files; an evening of several files.
#include "report/race_csv.h"
#include "report/results.h"
#include "report/session.h"
#include "support/TempFolder.h"

#include "timing/race_control.h"
#include "timing/session_record.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace timing;

namespace {

// Each row and mark written by EveningRun carries this one wall-clock time, so lap times and
// totals can only come from the unit times and the order of the lines.
const LocalTime Evening{2027, 1, 4, 20, 0, 0, 0};
// Indexed by car number: slot 0 is a filler, and pass() can only be called for cars 1 to 4.
const char* const Names[] = {"", "Anna", "Ben", "Lena", "Tom"};

// The race control of an evening and the files its sessions write: the
// marks it makes, each passage as the car table numbers it.
struct EveningRun {
    RaceControl control;
    std::vector<std::string> files; // one text a session
    // Number of each car's last row in the current file, indexed by car number from 1 to 8. It is
    // -1 until the car first crosses, so that crossing becomes row 0, without a lap time.
    std::array<std::int32_t, 9> laps{};
    // Unit time of each car's last passage. It is not reset between sessions; the laps count keeps
    // a stale value from being used, since a car's first passage in a session writes no lap.
    std::array<std::int32_t, 9> previous{};

    explicit EveningRun(Programme programme) : control(std::move(programme)) {}

    // Moves the marks made since the last call into the current file. The first mark of all has to
    // be a Session mark, because that is what creates the file the others are appended to. Marks
    // made by calls such as setYellow or strikeLap wait in the control until the next drain.
    void drain() {
        for (const SessionMark& mark : control.takeMarks()) {
            if (mark.kind == SessionMark::Kind::Session) {
                // The header goes in first and the Session mark itself follows below as the file's
                // first line after it.
                files.push_back(sessionHeader(mark.session.kind));
                laps.fill(-1);
            }
            files.back() += markLine(Evening, mark);
        }
    }
    // Starts the next session and ticks the control in 100 ms steps up to and including the moment
    // the lights go out: start(100000) ends with the tick at 106000. A refused start leaves only
    // this function; the calling test goes on.
    void start(RaceControl::Millis now) {
        ASSERT_EQ(control.start(now, StartLink::Up), "");
        drain();
        for (RaceControl::Millis t = now; t <= now + StartLights::OutAfter; t += 100)
            control.tick(t, true);
    }
    // A passage at now on the owner's clock; the unit's runs 50 s ahead.
    void pass(int car, RaceControl::Millis now) {
        const std::int32_t unit = std::int32_t(now) + 50000;
        const RaceControl::PassageNews news = control.passage(car, unit, true, now);
        // Drained before the row is written, so marks caused by this passage stand ahead of its
        // row in the file.
        drain();
        const std::size_t c = std::size_t(car);
        RecordedPassage p;
        p.wallClock = Evening;
        p.car = car;
        p.driver = Names[car];
        p.unitTime = unit;
        // The count only goes up, even after a lap is struck. In the first race Anna's last row is
        // numbered 4 while her classification shows 3 laps; the strike has to be read from its
        // mark.
        p.lapCount = ++laps[c];
        if (laps[c] > 0)
            p.lap = unit - previous[c];
        previous[c] = unit;
        p.place = news.race.place;
        files.back() += sessionPassageLine(p);
    }
};

// Parses a race file that is expected to be valid. A refusal is recorded as a test failure with
// the parser's message and the text, and the test continues with empty data.
report::RaceData read(const std::string& text) {
    auto parsed = report::parseRaceRecord(text);
    if (const auto* error = std::get_if<std::string>(&parsed)) {
        ADD_FAILURE() << *error << "\n" << text;
        return {};
    }
    return std::get<report::RaceData>(std::move(parsed));
}

// "car laps total penalties" per row.
std::string rows(const std::vector<ClassifiedCar>& cars) {
    std::string text;
    for (const ClassifiedCar& c : cars) {
        text.append(text.empty() ? "" : " | ")
            .append(std::to_string(c.car) + " " + std::to_string(c.laps) + " " +
                    std::to_string(c.totalTime) + (c.finished ? "" : "-"));
        for (const std::string& p : c.penalties)
            text.append(" " + p);
    }
    return text;
}

// A qualifying of a minute (Ben fastest), a race of three laps from its
// grid with Lena's jump start (+5 s), a ghost lap taken back and a penalty,
// then a race broken off.
EveningRun anEvening() {
    EveningRun run(Programme({Session{SessionKind::Qualifying, 0, 1, 0},
                              Session{SessionKind::Race, 3, 0, 5}, Session{SessionKind::Race, 5}}));
    run.start(0);
    // Ten crossings each, thus nine laps. Anna and Lena lap in 7000 ms; t / 7000 rises by one a
    // round, which takes 80 ms off each of Ben's laps and makes them 6920 ms.
    for (RaceControl::Millis t = 6500; t < 70000; t += 7000) {
        run.pass(1, t);
        run.pass(2, t + 600 - (t / 7000) * 80);
        run.pass(3, t + 1000);
    }
    EXPECT_EQ(run.control.programme().state(), SessionState::Finished);
    run.start(100000);
    // The ticks have already reached 106000 when this earlier time is passed in, so the jump start
    // is recognised from the passage's time and not from the order of the calls.
    run.pass(3, 104000); // a jump start: the lights go out at 106000
    run.control.setYellow(true);
    run.pass(2, 106300);
    run.pass(1, 106400);
    run.pass(3, 111000);
    run.pass(2, 113300);
    run.pass(1, 113400);
    run.pass(1, 115000); // a ghost
    // The ghost came 1600 ms after Anna's real crossing at 113400. With it struck, her next lap
    // runs from 113400 to 120400, 7000 ms.
    EXPECT_EQ(run.control.strikeLap(1), "");
    run.control.setYellow(false);
    run.pass(3, 118000);
    run.pass(2, 120300);
    run.pass(1, 120400);
    run.pass(3, 125000); // Lena wins on the road
    run.pass(2, 127300);
    run.pass(1, 127350);
    EXPECT_EQ(run.control.penalty(2, PenaltyKind::FiveSeconds, "Abkürzung"), "");
    // No passage follows the penalty, so its mark would miss this race's file without this call;
    // the same holds for the abort below.
    run.drain();
    EXPECT_EQ(run.control.programme().state(), SessionState::Finished);
    run.start(200000);
    run.pass(1, 206500);
    EXPECT_EQ(run.control.abort(), "");
    run.drain();
    return run;
}

} // namespace

// Classifies each session twice, from the control's own log and from the log rebuilt out of the
// file, and expects the same result. Fixed values for the first race follow, so that an error
// common to both ways is still noticed.
TEST(ReportSession, TheFileGivesBackTheClassificationThePageShowed) {
    EveningRun run = anEvening();
    ASSERT_EQ(run.files.size(), 3u);
    ASSERT_EQ(run.control.ended().size(), 3u);
    for (std::size_t i = 0; i < run.files.size(); ++i) {
        const report::RaceData race = read(run.files[i]);
        const SessionLog log = report::sessionLogOf(race);
        EXPECT_EQ(log.session, run.control.ended()[i].session) << i;
        EXPECT_EQ(log.grid, run.control.ended()[i].grid) << i;
        EXPECT_EQ(log.start, run.control.ended()[i].start) << i;
        EXPECT_EQ(log.aborted, run.control.ended()[i].aborted) << i;
        EXPECT_EQ(rows(classify(log)), rows(classify(run.control.ended()[i]))) << i;
    }
    const SessionLog race = report::sessionLogOf(read(run.files[1]));
    EXPECT_EQ(race.grid, (std::vector<int>{2, 1, 3})) << "the qualifying's order";
    EXPECT_EQ(race.jumpStarts, std::vector<int>{3});
    // Totals count from the lights at 106000. Lena: 125000 - 106000 = 19000, plus 5000 for the
    // jump start. Ben: 21300 plus 5000. Anna crossed last, at 21350, but has no penalty and wins.
    EXPECT_EQ(rows(classify(race)),
              "1 3 21350 | 3 3 24000 +5 s Frühstart | 2 3 26300 +5 s Abkürzung");
}

TEST(ReportSession, KindsAndOlderFiles) {
    struct Case {
        const char* what;
        std::string header;
        std::optional<SessionKind> kind;
        bool places;
    };
    const Case cases[] = {
        {"practice", "time,car,driver,unit_ms,lap_ms,laps,best_lap_ms\r\n", std::nullopt, false},
        {"a race", "time,car,driver,unit_ms,lap_ms,laps,best_lap_ms,place\r\n", std::nullopt, true},
        {"a qualifying", sessionHeader(SessionKind::Qualifying), SessionKind::Qualifying, true},
        {"a training", sessionHeader(SessionKind::Training), SessionKind::Training, true},
        {"a race of the programme", sessionHeader(SessionKind::Race), SessionKind::Race, true},
    };
    for (const Case& c : cases) {
        const report::RaceData race = read(c.header);
        EXPECT_EQ(race.kind, c.kind) << c.what;
        EXPECT_EQ(race.places, c.places) << c.what;
    }
    // A ninth column is accepted only if its name is a known session kind.
    const auto refused =
        report::parseRaceRecord("time,car,driver,unit_ms,lap_ms,laps,best_lap_ms,place,final\r\n");
    EXPECT_TRUE(std::holds_alternative<std::string>(refused)) << "no kind";
}

TEST(ReportSession, AnOlderRaceIsClassifiedAsBefore) {
    // Ann wins a 2-lap race; Cleo a lap down crosses before Bea.
    const std::string text = "time,car,driver,unit_ms,lap_ms,laps,best_lap_ms,place\r\n"
                             "2026-12-15T20:00:00.000,1,Ann,1000,,0,,\r\n"
                             "2026-12-15T20:00:00.000,2,Bea,1200,,0,,\r\n"
                             "2026-12-15T20:00:00.000,3,Cleo,1300,,0,,\r\n"
                             "2026-12-15T20:00:00.000,1,Ann,6000,5000,1,,\r\n"
                             "2026-12-15T20:00:00.000,2,Bea,6400,5200,1,,\r\n"
                             "2026-12-15T20:00:00.000,1,Ann,11000,5000,2,5000,1\r\n"
                             "2026-12-15T20:00:00.000,3,Cleo,11300,10000,1,,2\r\n"
                             "2026-12-15T20:00:00.000,2,Bea,11600,5200,2,5200,2\r\n";
    const report::RaceData race = read(text);
    std::string before;
    // The older way of classifying is the yardstick: the log rebuilt from a file without marks
    // must lead to the same order. Cleo crosses at 11300, before Bea at 11600, yet stays behind
    // her because laps count before time.
    for (const report::Classified& c : report::classification(race))
        before.append(std::to_string(c.car) + ":" + std::to_string(c.laps) + " ");
    std::string now;
    for (const ClassifiedCar& c : classify(report::sessionLogOf(race)))
        now.append(std::to_string(c.car) + ":" + std::to_string(c.laps) + " ");
    EXPECT_EQ(now, before);
    EXPECT_EQ(now, "1:2 2:2 3:1 ");
}

TEST(ReportSession, APassageTheRecordLeftOut) {
    // The unit's clock went back at car 1's third passage: the record left
    // it out, the lap after it (6500 ms) was timed from it.
    const std::string text = sessionHeader(SessionKind::Training) +
                             "2027-01-04T20:00:00.000,1,Ann,10000,,0,,,\r\n"
                             "2027-01-04T20:00:00.000,1,Ann,17000,7000,1,,,\r\n"
                             "2027-01-04T20:00:00.000,1,Ann,7000,6500,2,6500,,\r\n"
                             "2027-01-04T20:00:00.000,1,Ann,14000,7000,3,6500,,\r\n";
    const std::vector<ClassifiedCar> cars = classify(report::sessionLogOf(read(text)));
    ASSERT_EQ(cars.size(), 1u);
    EXPECT_EQ(cars[0].laps, 3);
    // Between the rows at 17000 and 7000 the unit times give -10000, so the lap has to be taken
    // from the lap_ms column.
    EXPECT_EQ(cars[0].bestLap, 6500);
}

TEST(ReportSession, AMarkThatIsNoneIsRefusedAtItsLine) {
    struct Case {
        const char* what;
        std::string row;
        std::string why;
    };
    const Case cases[] = {
        {"an unknown mark", "2027-01-04T20:00:00.000,,,,,,,,flag\r\n",
         "Zeile 2: unbekannte Marke flag"},
        {"a penalty without a car", "2027-01-04T20:00:00.000,,,,,,,,penalty +5s\r\n",
         "Zeile 2: penalty ohne Auto von 1 bis 8"},
        {"a mark without its time", "20:00,,,,,,,,aborted\r\n",
         "Zeile 2: Zeit '20:00' hat nicht die Form JJJJ-MM-TTThh:mm:ss.mmm"},
        {"a row of too few fields", "2027-01-04T20:00:00.000,1,Ann,1000,,0,,\r\n",
         "Zeile 2: 8 Felder statt 9"},
    };
    for (const Case& c : cases) {
        const auto parsed = report::parseRaceRecord(sessionHeader(SessionKind::Race) + c.row);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.what;
        EXPECT_EQ(std::get<std::string>(parsed), c.why) << c.what;
    }
}

TEST(ReportSession, TheEveningOfItsFiles) {
    EveningRun run = anEvening();
    TempFolder temp;
    QStringList arguments;
    const SessionKind kinds[] = {SessionKind::Qualifying, SessionKind::Race, SessionKind::Race};
    for (std::size_t i = 0; i < run.files.size(); ++i) {
        // The index becomes the minute in the file name. Without it the two races would share one
        // name and the second would overwrite the first.
        const std::string path =
            temp.file(sessionFileName(LocalTime{2027, 1, 4, 20, int(i), 0, 0}, kinds[i]));
        writeBytes(path, run.files[i]);
        arguments << QString::fromStdString(path);
    }
    QProcess process;
    process.start(QStringLiteral(OVALIS_REPORT_PATH), arguments);
    ASSERT_TRUE(process.waitForFinished(30000)) << "the report of an evening within 30 s";
    const std::string out = process.readAllStandardOutput().toStdString();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // Pieces searched for anywhere in the output; their order is not checked. The broken-off race
    // brings no points and does not count under Rennen, so Anna has 1. The best laps also take in
    // the qualifying, where Ben drove his 6.920.
    const std::string expected[] = {
        "Lauf 1 von 3 · Qualifying 1 Minute · ",
        "Lauf 2 von 3 · Rennen 3 Runden · ",
        "Lauf 3 von 3 · Rennen 5 Runden · ",
        "2027-01-04_20-02-00_race.csv · abgebrochen\n",
        "Platz  Fahrer  Runden  Beste Runde [s]  Abstand  Strafen\n"
        "    1  Ben          9            6.920        -\n"
        "    2  Anna         9            7.000    +0.08\n",
        "    1  Anna         3          21.350          -            6.950\n"
        "    2  Lena         3          24.000      +2.65            7.000  +5 s Frühstart\n"
        "    3  Ben          3          26.300      +4.95            7.000  +5 s Abkürzung\n",
        "    1  Anna         0           0.500  nicht im Ziel                -\n",
        "Der Abend\n"
        "Platz  Fahrer  Punkte  Siege  Rennen  Beste Runde [s]\n"
        "    1  Anna        10      1       1            6.950\n"
        "    2  Lena         8      0       1            7.000\n"
        "    3  Ben          6      0       1            6.920\n",
        "Schnellste Runde des Abends: Ben, 6.920 s\n",
    };
    for (const std::string& line : expected)
        EXPECT_NE(out.find(line), std::string::npos) << line << "\nin:\n" << out;

    // One file of a session alone: its table, and whether it was broken off.
    QProcess one;
    one.start(QStringLiteral(OVALIS_REPORT_PATH), {arguments.back()});
    ASSERT_TRUE(one.waitForFinished(30000)) << "the report of one session within 30 s";
    const std::string single = one.readAllStandardOutput().toStdString();
    // rfind from position 0 can only match at the very start, so nothing, not even a "Lauf"
    // heading, may come before the table.
    EXPECT_EQ(single.rfind("Platz  Fahrer", 0), 0u) << single;
    EXPECT_NE(single.find("\nabgebrochen\n"), std::string::npos) << single;
}

int main(int argc, char** argv) {
    // Created before the tests and alive until they have all run, so the QProcess objects work
    // with an application object in place.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
