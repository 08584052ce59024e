// A race that ends, through the real window: passages arrive as telegrams
// on a pseudo-terminal, and the page, the speech, the record and the report
// must tell the same race.
#include "report/race_csv.h"
#include "report/results.h"
#include "support/FormFixture.h"
#include "support/FreePort.h"
#include "support/LiveState.h"
#include "support/PluggableAdapter.h"
#include "support/PseudoTerminal.h"
#include "support/RecordingSpeaker.h"
#include "window/widgets/LabeledEdit.h"
#include "window/widgets/LogPane.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

// Lives outside the unnamed namespace because GoogleTest finds PrintTo by argument-dependent
// lookup in the namespace of the printed type, which for QString is the global one.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

// A state without a race block gives an empty string, since each missing JSON level falls back to
// an empty value. A wait on a race line therefore simply does not match yet.
QString raceLineOf(const QJsonObject& state) {
    return state.value(QStringLiteral("race")).toObject().value(QStringLiteral("line")).toString();
}

// The table's rows as "car:laps", in the page's order.
QStringList rowsOf(const QJsonObject& state) {
    QStringList rows;
    for (const QJsonValue& row : state.value(QStringLiteral("rows")).toArray())
        rows << QStringLiteral("%1:%2")
                    .arg(row[QStringLiteral("car")].toInt())
                    .arg(row[QStringLiteral("laps")].toInt());
    return rows;
}

// The table's rows as "place:car", in the page's order; place 0 for a
// place not known yet.
QStringList placedRowsOf(const QJsonObject& state) {
    // toInt() gives 0 for a place that is absent or null, so both read as "0:car" here.
    QStringList rows;
    for (const QJsonValue& row : state.value(QStringLiteral("rows")).toArray())
        rows << QStringLiteral("%1:%2")
                    .arg(row[QStringLiteral("place")].toInt())
                    .arg(row[QStringLiteral("car")].toInt());
    return rows;
}

// A race's places as "place. driver", with " -" after a car not finished.
QStringList placesOf(const QJsonArray& places) {
    QStringList shown;
    for (const QJsonValue& p : places)
        shown << QStringLiteral("%1. %2%3")
                     .arg(p[QStringLiteral("place")].toInt())
                     .arg(p[QStringLiteral("driver")].toString())
                     .arg(p[QStringLiteral("finished")].toBool() ? "" : " -");
    return shown;
}

// Tells race news from lap announcements by the wording alone: "Anna, 4,00" fails every
// alternative, "Ben, Platz 2" matches the third. A changed wording in the window has to be
// followed here, or heardNews() drops the text without a word. The place is matched as a single
// digit.
bool isRaceNews(const QString& words) {
    static const QRegularExpression news(
        QStringLiteral("^Schlussrunde$| gewinnt$|, Platz \\d$|^Rennen beendet"));
    return news.match(words).hasMatch();
}

// Binary, so that the "\r\n" the tests compare arrives unchanged. A file that cannot be opened
// gives an empty string, not an error.
std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a window against three witnesses: the live page's state in live, the spoken words in
// recording and the files under records. A test builds settings with racing(), hands them to
// start(), then feeds passages with pass() and moves time by assigning clock. The passages' own
// times are the unit's and are independent of clock, so a test about time limits has to set both.
class FormRace : public TrackFormFixture {
protected:
    FormRace() { deliverAfterTick = true; }

    // The name the window connects to, for the unit's end of the line.
    virtual PortNames::Overrides line() { return {{"COM1", track.slavePath()}}; }

    // Settings for a race over this many laps; 0 sets no lap count, which leaves practice unless
    // minutes are set afterwards. Cars 3 and 4 get their names here, while start() types those of
    // cars 1 and 2 into the window's fields. The markup in Dora's name must come out unchanged in
    // speech, page and file.
    FormEnvironment racing(int laps) {
        FormEnvironment env = environment(line());
        env.race.laps = laps;
        env.speech.enabled = true;
        env.speech.cars = {1, 2, 3, 4};
        // The window owns the speaker it is given, but the speaker writes into the shared
        // recording, so the test can still read the words whatever becomes of the speaker.
        env.makeSpeaker = [this]() -> std::unique_ptr<speech::Speaker> {
            return std::make_unique<RecordingSpeaker>(recording);
        };
        env.driverNames[3] = "Cleo";
        env.driverNames[4] = "Dora <b>";
        env.recordFolder = records.string();
        // Reads the member at each call, so an assignment to clock takes effect the next time the
        // window asks for the time.
        env.raceClock = [this] { return clock; };
        return env;
    }

    // The window with its page on a free port, connected, its ticks driven
    // by hand; false when the page could not listen.
    bool start(FormEnvironment env) {
        if (!unit().valid())
            return false;
        // Each attempt builds a whole window for the port offered, and the window's own log line
        // decides whether that port was taken. The form of the successful attempt is the one that
        // stays; 0 means that no attempt succeeded.
        const quint16 port = listenOnAFreePort([&](quint16 free) {
            env.scoreboard = {free, "127.0.0.1", ""};
            form = std::make_unique<TForm1>(env);
            return linesOf(form->MemoDebugOutput)
                .contains(QStringLiteral("Anzeigetafel: http://127.0.0.1:%1/").arg(free));
        });
        if (port == 0)
            return false;
        // A fatal assertion inside connectForm() only leaves that function.
        // ASSERT_NO_FATAL_FAILURE cannot stand here, because it needs a function that returns
        // void, so the failure is asked for and passed on as false.
        connectForm();
        if (HasFatalFailure())
            return false;
        form->ledt1DriverName->setText(QStringLiteral("Anna"));
        form->ledt2DriverName->setText(QStringLiteral("Ben"));
        return live.open(port);
    }

    // The race news said since the last look, in the order said.
    QStringList heardNews() {
        QStringList news;
        for (const QString& words : recording->said)
            if (isRaceNews(words))
                news << words;
        // Clears the lap announcements too, not just the news that was returned. Each call thus
        // covers only what was said since the one before, and a test that needs the laps has to
        // read recording->said itself.
        recording->said.clear();
        return news;
    }

    // The race files, once the record has written what it was handed.
    std::vector<fs::path> recordFiles() {
        // The wait comes first because a passage may be handled by the window before its line is
        // on disk. A timeout is a non-fatal failure, and the files found so far are still
        // returned. The directory's order is unspecified, so callers check for exactly one file
        // before they take the first.
        std::vector<fs::path> files;
        if (!form->recordCaughtUp(std::chrono::seconds(5)))
            ADD_FAILURE() << "the race record did not write the passages within 5 s";
        // The race files; the records across evenings lie beside them.
        for (const fs::directory_entry& entry : fs::directory_iterator(records))
            if (entry.path().extension() == ".csv")
                files.push_back(entry.path());
        return files;
    }

    // Built from the fixture's temporary folder, which as a base class member exists before this
    // one is initialised.
    fs::path records = fs::path(dir.path().toStdString()) / "records";
    LiveState live;
    std::shared_ptr<Recording> recording = std::make_shared<Recording>();
    // Milliseconds; stands still unless a test moves it, so no time limit of the race runs out
    // because the test machine is slow.
    std::int64_t clock = 0;
};

// Three laps take four crossings, as the first only starts a car's clock. Anna crosses at 1000,
// 5000, 9000 and 13000: at 5000 she has one lap and the line says "Runde 2", at 9000 she has two
// and the last lap begins, at 13000 she wins.
TEST_F(FormRace, AThreeLapRaceOfFourCarsIsToldAlikeEverywhere) {
    ASSERT_TRUE(start(racing(3)));
    struct Step {
        const char* what;
        unsigned car;
        std::int32_t time;
        QString line;     // the page's race line after the passage
        QStringList news; // the race news said
    };
    // The order of the rows is the order of arrival, not that of the times: Anna's 17000 comes
    // before Cleo's 14300. Cleo must still be third, and Anna's extra lap must not disturb the
    // finish.
    const Step race[] = {
        {"Anna crosses first", 1, 1000, "Runde 1 von 3", {}},
        {"Ben", 2, 1100, "Runde 1 von 3", {}},
        {"Cleo", 3, 1200, "Runde 1 von 3", {}},
        {"Dora", 4, 1300, "Runde 1 von 3", {}},
        {"Anna's first lap", 1, 5000, "Runde 2 von 3", {}},
        {"Ben's first lap", 2, 5300, "Runde 2 von 3", {}},
        {"Cleo's first lap", 3, 5600, "Runde 2 von 3", {}},
        {"Dora's first lap", 4, 6500, "Runde 2 von 3", {}},
        {"Anna begins the last lap", 1, 9000, "Schlussrunde", {"Schlussrunde"}},
        {"Ben", 2, 9500, "Schlussrunde", {}},
        {"Cleo", 3, 10000, "Schlussrunde", {}},
        {"Dora", 4, 11700, "Schlussrunde", {}},
        {"Anna wins", 1, 13000, "Zieleinlauf", {"Anna gewinnt"}},
        {"Ben second", 2, 13600, "Zieleinlauf", {"Ben, Platz 2"}},
        {"Anna drives on: nothing changes", 1, 17000, "Zieleinlauf", {}},
        {"Cleo third", 3, 14300, "Zieleinlauf", {"Cleo, Platz 3"}},
        {"Dora last: the race is over",
         4,
         17100,
         "Rennen beendet",
         {"Dora <b>, Platz 4", "Rennen beendet: Erster Anna, Zweiter Ben, Dritter Cleo"}},
    };
    for (const Step& step : race) {
        SCOPED_TRACE(step.what);
        pass(step.car, step.time);
        EXPECT_TRUE(live.waitFor([&](const QJsonObject& s) { return raceLineOf(s) == step.line; }))
            << raceLineOf(live.latest()).toStdString();
        // Looked at after every step, so news said one passage too early or too late fails at the
        // step where it happened.
        EXPECT_EQ(heardNews(), step.news);
    }
    ASSERT_TRUE(live.waitFor([](const QJsonObject& s) {
        return s[QStringLiteral("race")][QStringLiteral("over")].toBool();
    }));
    const QJsonObject page = live.latest();
    const QJsonObject raced = page[QStringLiteral("race")].toObject();
    EXPECT_EQ(raced[QStringLiteral("winner")].toString(), "Anna");
    const QStringList places{"1. Anna", "2. Ben", "3. Cleo", "4. Dora <b>"};
    EXPECT_EQ(placesOf(raced[QStringLiteral("places")].toArray()), places);
    EXPECT_EQ(rowsOf(page), QStringList({"1:3", "2:3", "3:3", "4:3"}))
        << "Anna's lap after the finish is not counted on the page";
    EXPECT_EQ(form->ledt1Laps->text(), "4") << "the window counts every lap as it always did";

    // The record: a place on each finishing passage, every car named.
    const std::vector<fs::path> files = recordFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string text = fileText(files.front());
    // rfind with position 0 can only match at the start, so this tests that the file begins with
    // the header, place column included.
    EXPECT_EQ(text.rfind("time,car,driver,unit_ms,lap_ms,laps,best_lap_ms,place\r\n", 0), 0u);
    auto parsed = report::parseRaceRecord(text);
    ASSERT_TRUE(std::holds_alternative<report::RaceData>(parsed)) << std::get<std::string>(parsed);
    const report::RaceData data = std::get<report::RaceData>(parsed);
    // One row for each passage, the first crossings and Anna's lap after the finish included. It
    // also shows that no place needed a line of its own: each was final on the passage that earned
    // it.
    ASSERT_EQ(data.rows.size(), std::size(race));
    QStringList recordedPlaces;
    for (std::size_t i = 0; i < data.rows.size(); ++i)
        if (data.rows[i].place > 0)
            recordedPlaces << QStringLiteral("%1. %2")
                                  .arg(data.rows[i].place)
                                  .arg(QString::fromStdString(data.driverOf(data.rows[i].car)));
    EXPECT_EQ(recordedPlaces, places);

    // The report: the same classification.
    QStringList reported;
    // Worked out from the parsed file alone, so it agrees with the page only if the record holds
    // all that the classification needs.
    for (const report::Classified& c : report::classification(data))
        reported << QStringLiteral("%1. %2%3")
                        .arg(c.place)
                        .arg(QString::fromStdString(c.driver))
                        .arg(c.finished ? "" : " -");
    EXPECT_EQ(reported, places);

    // After the reset the previous result stays until the new race's first lap.
    ASSERT_NO_FATAL_FAILURE(reset());
    EXPECT_TRUE(live.waitFor(
        [](const QJsonObject& s) { return raceLineOf(s) == QStringLiteral("Runde 0 von 3"); }));
    const QJsonObject last =
        live.latest()[QStringLiteral("race")][QStringLiteral("last")].toObject();
    EXPECT_EQ(last[QStringLiteral("winner")].toString(), "Anna");
    EXPECT_EQ(placesOf(last[QStringLiteral("places")].toArray()), places);
    pass(2, 800);
    EXPECT_TRUE(live.waitFor([](const QJsonObject& s) {
        return s[QStringLiteral("race")].toObject().contains(QStringLiteral("last"));
    })) << "a crossing is no lap yet";
    // 4800 - 800 completes Ben's first lap of the new race, which puts the leader on lap 2 and
    // removes the previous result.
    pass(2, 4800);
    EXPECT_TRUE(live.waitFor([](const QJsonObject& s) {
        return raceLineOf(s) == QStringLiteral("Runde 2 von 3") &&
               !s[QStringLiteral("race")].toObject().contains(QStringLiteral("last"));
    })) << "gone with the first lap";
}

// A car a lap down that takes the flag before cars on the leader's lap:
// its place is said, shown and recorded once no car still driving can
// finish ahead of it, and nothing told has to be taken back. Laps after a
// car's finish change nothing of the race.
TEST_F(FormRace, ALappedCarsPlaceIsToldOnceItIsFinal) {
    ASSERT_TRUE(start(racing(3)));
    struct Step {
        const char* what;
        unsigned car;
        std::int32_t time;
        QStringList rows; // the page's rows after the passage, "place:car"; none: not looked at
        QStringList news;
    };
    // When Dora finishes at 13100 she has two laps, and so have Ben and Cleo, who can still
    // complete a third. Ben's finish leaves her third or fourth, depending on Cleo; Cleo's third
    // lap makes it fourth. Only then may her place be said, in the same step as Cleo's and before
    // the end of the race.
    const Step race[] = {
        {"Anna", 1, 1000, {}, {}},
        {"Ben", 2, 1100, {}, {}},
        {"Cleo", 3, 1200, {}, {}},
        {"Dora", 4, 1300, {}, {}},
        {"Anna's first lap", 1, 5000, {}, {}},
        {"Ben's first lap", 2, 5300, {}, {}},
        {"Cleo's first lap", 3, 5600, {}, {}},
        {"Dora's first lap, a lap down soon", 4, 6500, {}, {}},
        {"Anna's last lap", 1, 9000, {}, {"Schlussrunde"}},
        {"Ben", 2, 9500, {}, {}},
        {"Cleo", 3, 10000, {}, {}},
        {"Anna wins", 1, 13000, {"1:1", "0:2", "0:3", "0:4"}, {"Anna gewinnt"}},
        {"Dora a lap down takes the flag: her place is open while Ben and Cleo drive",
         4,
         13100,
         {"1:1", "0:2", "0:3", "0:4"},
         {}},
        {"Anna drives on, faster than ever", 1, 15500, {"1:1", "0:2", "0:3", "0:4"}, {}},
        {"Ben second", 2, 13600, {"1:1", "2:2", "0:3", "0:4"}, {"Ben, Platz 2"}},
        {"Cleo third settles Dora's place: the race is over",
         3,
         14300,
         {"1:1", "2:2", "3:3", "4:4"},
         {"Cleo, Platz 3", "Dora <b>, Platz 4",
          "Rennen beendet: Erster Anna, Zweiter Ben, Dritter Cleo"}},
    };
    for (const Step& step : race) {
        SCOPED_TRACE(step.what);
        pass(step.car, step.time);
        // Without expected rows the page is not waited for; the news is still checked at every
        // step.
        if (!step.rows.isEmpty()) {
            EXPECT_TRUE(live.waitFor([&](const QJsonObject& s) {
                return placedRowsOf(s) == step.rows;
            })) << placedRowsOf(live.latest()).join(' ').toStdString();
        }
        EXPECT_EQ(heardNews(), step.news);
    }
    const QJsonObject page = live.latest();
    EXPECT_EQ(page[QStringLiteral("fastest")][QStringLiteral("time")].toString(), "4.000")
        << "Anna's 2.5 s after her finish is no fastest lap of the race";
    EXPECT_EQ(page[QStringLiteral("lapTimes")][QStringLiteral("1")].toArray().size(), 3)
        << "nor a lap of the chart";
    EXPECT_EQ(form->ledt1TimeBest->text(), "4") << "nor the window's best lap";

    const std::vector<fs::path> files = recordFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string text = fileText(files.front());
    // Gives the whole line around the first match, without its line end. When there is no earlier
    // newline, npos + 1 wraps to 0 and the line begins at the start of the file.
    const auto lineOf = [&](const std::string& part) {
        const std::size_t at = text.find(part);
        if (at == std::string::npos)
            return std::string("(none)");
        const std::size_t begin = text.rfind('\n', at) + 1;
        return text.substr(begin, text.find('\r', at) - begin);
    };
    // The first 24 characters are the time column and its comma, which differ from run to run; a
    // time format of another width would shift all these comparisons. The lap is 13100 - 6500 =
    // 6600. It is also the expected best, although Dora's first lap, 6500 - 1300 = 5200, was
    // shorter: a car's first lap does not count towards its best.
    EXPECT_EQ(lineOf(",4,Dora <b>,13100,").substr(24), "4,Dora <b>,13100,6600,2,6600,")
        << "Dora's finish carries no place yet";
    // The lap of 15500 - 13000 = 2500 is recorded and counted as her fourth, but her best stays at
    // 4000, and the place column holds words instead of a number.
    EXPECT_EQ(lineOf(",1,Anna,15500,").substr(24), "1,Anna,15500,2500,4,4000,nach dem Ziel");
    EXPECT_EQ(lineOf(",3,Cleo,14300,").substr(24), "3,Cleo,14300,4300,3,4300,3");
    // Car, driver and place are filled; unit time, lap time, laps and best lap stay empty, because
    // no passage belongs to this line.
    EXPECT_EQ(lineOf(",4,Dora <b>,,").substr(24), "4,Dora <b>,,,,,4")
        << "her place on a line of its own once it is final";
    EXPECT_LT(text.find(",3,Cleo,14300,"), text.find(",4,Dora <b>,,"));
    auto parsed = report::parseRaceRecord(text);
    ASSERT_TRUE(std::holds_alternative<report::RaceData>(parsed)) << std::get<std::string>(parsed);
    QStringList reported;
    for (const report::Classified& c : report::classification(std::get<report::RaceData>(parsed)))
        reported << QStringLiteral("%1. %2 %3 %4")
                        .arg(c.place)
                        .arg(QString::fromStdString(c.driver))
                        .arg(c.laps)
                        .arg(c.bestLap.value_or(0));
    // Laps and best laps must leave out what came after the finish: Anna has 3 laps and 4000, not
    // 4 and 2500.
    EXPECT_EQ(reported, QStringList({"1. Anna 3 4000", "2. Ben 3 4100", "3. Cleo 3 4300",
                                     "4. Dora <b> 2 6600"}));
}

// The unit switched off and on during the finish: its times contradict
// each other, and the order of arrival decides. The winner stays the winner.
TEST_F(FormRace, AClockGoneBackDuringTheFinishLeavesOneWinner) {
    // Anna completes her third lap at 19000. Ben has two laps when the unit's clock drops from
    // 14500 to 100; that crossing only starts his timing again, and 3200 completes his third lap.
    // Sorted by unit time, his 3200 would come before Anna's 19000 and make him the winner.
    ASSERT_TRUE(start(racing(3)));
    for (const auto& [car, time] : std::vector<std::pair<unsigned, std::int32_t>>{
             {1, 1000}, {2, 1500}, {1, 7000}, {2, 8000}, {1, 13000}, {2, 14500}, {1, 19000}})
        pass(car, time);
    pass(2, 100); // the unit's clock starts again: no lap
    pass(2, 3200);
    EXPECT_TRUE(live.waitFor([](const QJsonObject& s) {
        return s[QStringLiteral("race")][QStringLiteral("over")].toBool();
    }));
    const QJsonObject raced = live.latest()[QStringLiteral("race")].toObject();
    EXPECT_EQ(raced[QStringLiteral("winner")].toString(), "Anna");
    EXPECT_EQ(placesOf(raced[QStringLiteral("places")].toArray()),
              QStringList({"1. Anna", "2. Ben"}));
    EXPECT_EQ(placedRowsOf(live.latest()), QStringList({"1:1", "2:2"}));
    // Asked for once at the end, so this is the news of the whole race: a second winner or a
    // corrected place would show up as an extra entry.
    EXPECT_EQ(heardNews(), QStringList({"Schlussrunde", "Anna gewinnt", "Ben, Platz 2",
                                        "Rennen beendet: Erster Anna, Zweiter Ben"}));
    const std::vector<fs::path> files = recordFiles();
    ASSERT_EQ(files.size(), 1u);
    auto parsed = report::parseRaceRecord(fileText(files.front()));
    ASSERT_TRUE(std::holds_alternative<report::RaceData>(parsed)) << std::get<std::string>(parsed);
    QStringList recorded;
    for (const report::RecordRow& row : std::get<report::RaceData>(parsed).rows)
        if (row.place > 0)
            recorded << QStringLiteral("%1:%2").arg(row.place).arg(row.car);
    EXPECT_EQ(recorded, QStringList({"1:1", "2:2"})) << "one place 1";
    const auto classified = report::classification(std::get<report::RaceData>(parsed));
    ASSERT_EQ(classified.size(), 2u);
    // The report has only the file to go by, and there too Ben's smaller time must not put him
    // first.
    EXPECT_EQ(classified[0].car, 1);
}

// A race broken off by a reset or by closing the window ends its file with
// the line that says so; practice, and a race with its winner, do not.
TEST_F(FormRace, ARaceBrokenOffSaysSoInItsFile) {
    struct Case {
        const char* what;
        int laps;
        bool viaReset; // else the window closes
        std::vector<std::int32_t> car1;
        bool aborted;
    };
    // The times 1000 and 5000 make one lap. That is mid-race with three laps to go, but a win with
    // one, so the same passages serve both outcomes.
    const Case cases[] = {
        {"a reset mid-race", 3, true, {1000, 5000}, true},
        {"the window closed mid-race", 3, false, {1000, 5000}, true},
        {"practice closed", 0, false, {1000, 5000}, false},
        {"a race reset after its winner", 1, true, {1000, 5000}, false},
        {"a race closed after its winner", 1, false, {1000, 5000}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with an empty folder, otherwise the file of the case before would break
        // the check for exactly one.
        fs::remove_all(records);
        ASSERT_TRUE(start(racing(c.laps)));
        pass(2, 900); // car 2 drives on: the race is not over
        for (const std::int32_t time : c.car1)
            pass(1, time);
        // The path is kept from before the end of the race, so the text read below is that of this
        // race, whatever the reset does with later files.
        const std::vector<fs::path> before = recordFiles();
        ASSERT_EQ(before.size(), 1u);
        if (c.viaReset) {
            ASSERT_NO_FATAL_FAILURE(reset());
            // Called for its wait alone: the closing line must be on disk before the file is read.
            // The other branch has no such wait, so close() has to return with the record written.
            recordFiles();
        } else {
            form->close();
        }
        const std::string text = fileText(before.front());
        // Seven empty columns, the time among them, and the word in the eighth, where a place
        // would stand.
        const std::string mark = ",,,,,,,abgebrochen\r\n";
        // The size is compared first because the subtraction is unsigned: for a text shorter than
        // the mark it would wrap, and compare() would throw.
        const bool aborted = text.size() > mark.size() &&
                             text.compare(text.size() - mark.size(), mark.size(), mark) == 0;
        EXPECT_EQ(aborted, c.aborted) << text;
        // Destroys this window before the next start(). Assigning the new one over it would
        // construct that first, and two windows would share one line and one records folder for a
        // while.
        form.reset();
    }
}

TEST_F(FormRace, RaceNewsGoBeforeLapsWaitingToBeSaid) {
    recording->finishAtOnce = false; // the speaker is busy until told
    ASSERT_TRUE(start(racing(2)));
    pass(1, 1000);
    pass(2, 1100);
    pass(1, 5000); // Anna's first lap is said; her last lap begins
    pass(2, 5300);
    pass(1, 9000); // Anna wins, her newer lap waits in her car's place
    pass(2, 9400);
    // The first text is said at once and each spoken() lets the next one out, so seven signals
    // bring out the other seven texts. The eighth finds nothing waiting and must add nothing.
    for (int i = 0; i < 8; ++i)
        emit recording->speaker->spoken();
    // Read from the recording itself, since heardNews() would drop the laps. Ben's lap of 4,20 is
    // missing because his newer one of 4,10 replaced it while it waited.
    EXPECT_EQ(recording->said,
              QStringList({"Anna, 4,00", "Schlussrunde", "Anna gewinnt", "Ben, Platz 2",
                           "Rennen beendet: Erster Anna, Zweiter Ben", "Ben, persönliche Bestzeit",
                           "Anna, 4,00, schnellste Runde", "Ben, 4,10, Bestzeit"}))
        << "the records across evenings come with the race record: Ben's 4,10 beats his 4,20";
}

TEST_F(FormRace, ATimeRaceCountsDownFromTheFirstCrossing) {
    FormEnvironment env = racing(0);
    env.race.minutes = 1;
    ASSERT_TRUE(start(env));
    const auto remaining = [](const QJsonObject& s) {
        return s[QStringLiteral("race")][QStringLiteral("remainingMs")];
    };
    EXPECT_TRUE(live.waitFor(
        [](const QJsonObject& s) { return raceLineOf(s) == QStringLiteral("noch 1:00"); }));
    EXPECT_TRUE(remaining(live.latest()).isUndefined()) << "the page's clock stands until then";
    pass(1, 1000);
    EXPECT_TRUE(
        live.waitFor([&](const QJsonObject& s) { return remaining(s).toInteger() == 60000; }));
    // Half of the minute that began with the crossing at clock 0: 60000 - 30000 leaves 30000,
    // shown as "noch 0:30".
    clock = 30000;
    pass(1, 31000);
    EXPECT_TRUE(live.waitFor([&](const QJsonObject& s) {
        return raceLineOf(s) == QStringLiteral("noch 0:30") && remaining(s).toInteger() == 30000;
    })) << raceLineOf(live.latest()).toStdString();
    clock = 61000;
    // A tick without passages: the last lap must begin because the time has run out, not because a
    // car happens to cross.
    tickWith({});
    EXPECT_TRUE(live.waitFor(
        [](const QJsonObject& s) { return raceLineOf(s) == QStringLiteral("Schlussrunde"); }));
    // Anna is the only car that has crossed, so her finish ends the race at once, with no wait for
    // others.
    pass(1, 61500);
    EXPECT_TRUE(live.waitFor(
        [](const QJsonObject& s) { return raceLineOf(s) == QStringLiteral("Rennen beendet"); }));
    EXPECT_EQ(heardNews(),
              QStringList({"Schlussrunde", "Anna gewinnt", "Rennen beendet: Erster Anna"}));
}

TEST_F(FormRace, AStoppedCarEndsTheRace30SecondsAfterTheLastCrossing) {
    ASSERT_TRUE(start(racing(2)));
    pass(1, 1000);
    pass(2, 1100);
    clock = 4000;
    pass(1, 5000);
    clock = 8000;
    pass(1, 9000); // Anna wins; Ben stopped after his first crossing
    // The last crossing was at clock 8000, so the limit is 38000. One millisecond before it the
    // finish is still open, and at exactly 38000 the race is over.
    clock = 37999;
    tickWith({});
    EXPECT_EQ(form->race().phase(), timing::RacePhase::Finishing);
    clock = 38000;
    tickWith({});
    EXPECT_TRUE(live.waitFor(
        [](const QJsonObject& s) { return raceLineOf(s) == QStringLiteral("Rennen beendet"); }));
    // Ben gets a place although he never completed a lap; the dash marks him as not finished.
    EXPECT_EQ(placesOf(live.latest()[QStringLiteral("race")][QStringLiteral("places")].toArray()),
              QStringList({"1. Anna", "2. Ben -"}));
}

TEST_F(FormRace, AnUnusableSettingIsOneLineAndPracticeAsBefore) {
    FormEnvironment env = racing(0);
    {
        // The inner block closes the stream, so the file is complete before the settings are read
        // from it.
        std::ofstream ini(env.iniFileName, std::ios::binary);
        ini << "[Race]\r\nLaps=abc\r\n";
    }
    env.race = session::readStartupSettings(env.iniFileName).race;
    ASSERT_TRUE(start(env));
    // The filter keeps every log line that contains "Rennen", so the comparison also fails if the
    // complaint appears twice.
    EXPECT_EQ(linesOf(form->MemoDebugOutput).filter(QStringLiteral("Rennen")),
              QStringList({"Rennen: ungültige Angabe Laps=abc, freies Training"}));
    pass(1, 1000);
    pass(1, 5000);
    EXPECT_EQ(form->race().phase(), timing::RacePhase::Practice);
    EXPECT_FALSE(live.latest().contains(QStringLiteral("race"))) << "no race block in practice";
    const std::vector<fs::path> files = recordFiles();
    ASSERT_EQ(files.size(), 1u);
    // The header must end after best_lap_ms, without a place column; the 2 is the first character
    // of the time in the row that follows.
    EXPECT_EQ(
        fileText(files.front()).rfind("time,car,driver,unit_ms,lap_ms,laps,best_lap_ms\r\n2", 0),
        0u)
        << "practice files keep their columns";
    EXPECT_EQ(heardNews(), QStringList());
    form->close();
    EXPECT_NE(fileText(env.iniFileName).find("[Race]\r\nLaps=abc\r\n"), std::string::npos)
        << "the save keeps the section as it was";
}

// The window's line behind a stable device name, so the cable can be pulled.
class FormRaceUnplugged : public FormRace, public PluggableAdapter {
protected:
    // The link and the device must exist before start(), which asks unit() whether it is valid and
    // takes the link's path from line().
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(makeLink(dir.path()));
        ASSERT_NO_FATAL_FAILURE(plugIn());
    }
    const PseudoTerminal& unit() const override { return *device; }
    // The window gets the link's path, not the device's own, so the pseudo-terminal plugged in
    // later is found under the same name.
    PortNames::Overrides line() override { return {{"COM7", link->path()}}; }
};

TEST_F(FormRaceUnplugged, APulledCableHoldsTheFinishOpenForThePassagesAfterTheReplug) {
    ASSERT_TRUE(start(racing(2)));
    pass(1, 1000);
    pass(2, 1100);
    pass(1, 5000);
    clock = 8000;
    pass(1, 9000); // Anna wins; Ben is still out on the track
    pull();
    tick();
    ASSERT_TRUE(form->isLinkLost());
    // 52 seconds after Anna's finish at 8000, well past the 30 that end a race with a stopped car.
    // The finish must stay open because no crossing can arrive while the link is lost.
    clock = 60000;
    tick(); // a minute without the cable: the unit keeps Ben's passage
    EXPECT_EQ(form->race().phase(), timing::RacePhase::Finishing);
    ASSERT_NO_FATAL_FAILURE(plugIn());
    // Still far beyond the limit counted from the last crossing, so the tick that finds the link
    // again must not end the race before Ben's passage has been read.
    clock = 60400;
    tick();
    ASSERT_FALSE(form->isLinkLost());
    // The two bytes the window has sent on the new line, taken off it before the next passage is
    // delivered.
    ASSERT_EQ(device->read(2), "\"?");
    // Ben has completed just one lap, from 1100 to 9600, but crosses after the winner and so has
    // finished. His place carries no dash, and with no car left on the track the race is over.
    pass(2, 9600);
    EXPECT_EQ(form->race().phase(), timing::RacePhase::Over);
    EXPECT_TRUE(live.waitFor(
        [](const QJsonObject& s) { return raceLineOf(s) == QStringLiteral("Rennen beendet"); }));
    EXPECT_EQ(placesOf(live.latest()[QStringLiteral("race")][QStringLiteral("places")].toArray()),
              QStringList({"1. Anna", "2. Ben"}));
    EXPECT_EQ(heardNews(), QStringList({"Schlussrunde", "Anna gewinnt", "Ben, Platz 2",
                                        "Rennen beendet: Erster Anna, Zweiter Ben"}));
}

} // namespace

OVALIS_QT_TEST_MAIN
