// The page's state as a value: what stateJson writes for a snapshot, read back
// as the page reads it.
#include "report/chart.h"
#include "scoreboard/State.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>

#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace scoreboard;

// The page's resources live in a static library: registered when asked for,
// outside any namespace.
static void registerPage() {
    // The macro declares the resource's init function in the scope it stands in, so inside a
    // namespace it would name a function that does not exist. The call also makes the linker keep
    // the resource object, which it may otherwise drop from a static library.
    Q_INIT_RESOURCE(scoreboard);
}

namespace {

// The latest passage is 100000 ms plus the car's number, so two cars on the same lap lie exactly
// their difference in numbers apart: car 2 is 1 ms behind car 1. The last field is true from the
// second lap on.
timing::CarResult lapped(int car, std::int32_t laps, std::int32_t last, std::int32_t best) {
    return {car, laps, 100000 + car, last, best, laps > 1};
}

// The base of every case here: names are indexed by car number, and the decimal separator keeps
// its default. The link text and version 7 are expected literally by the tests below, so a change
// here has to be made there too.
Snapshot named(std::vector<timing::CarResult> results) {
    Snapshot snapshot;
    for (int car = timing::FirstCar; car <= timing::LastCar; ++car)
        snapshot.drivers[std::size_t(car)] = QStringLiteral("Auto %1").arg(car);
    // Place, order and gap are worked out from the raw results, so the cases test the ranking
    // together with the writing.
    snapshot.standings = timing::standingsOf(results);
    snapshot.link = QStringLiteral("verbunden mit COM9");
    snapshot.version = 7;
    return snapshot;
}

// A value in the state by its path: "rows/0/driver"; an array's elements by
// their index.
QJsonValue at(const QJsonObject& state, const QString& path) {
    // A step that leads nowhere gives an undefined value and not an error: a missing member, an
    // index past the end, or a step into a plain value. So a case can demand that something is
    // absent by expecting undefined.
    QJsonValue value = state;
    for (const QString& step : path.split(QLatin1Char('/'))) {
        bool isIndex = false;
        // A number is an index only where the value is an array. In "lapTimes/8/7" the 8 is a
        // member's name, since lapTimes is an object keyed by car, and the 7 picks the eighth lap
        // of that car's array.
        const int index = step.toInt(&isIndex);
        value =
            isIndex && value.isArray() ? value.toArray().at(index) : value.toObject().value(step);
    }
    return value;
}

// A value as JSON text, for the failure message; "undefined" for none.
std::string text(const QJsonValue& value) {
    // JSON has no undefined, so it gets a word of its own here and a missing member cannot pass
    // for a null.
    if (value.isUndefined())
        return "undefined";
    // A document holds only an array or an object, hence the array around the value. Types stay
    // apart in the text: the number 7 gives [7], the string gives ["7"].
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString();
}

using Facts = std::vector<std::pair<const char*, QJsonValue>>;

// Each part needs its own treatment: the quote and backslash an escape, newline and tab too, \x01
// and \x1f as the ends of the control range, the é as UTF-8. The markup has to come back
// unaltered.
const QString Odd = QStringLiteral("\"Ace\" \\ <b>x</b>\n\t\x01\x1f\u00e9");

// Only the paths a case lists are compared; a further member in the state goes unnoticed unless a
// case expects it to be undefined.
TEST(ScoreboardState, WrittenWholeAndReadBackAsThePageReadsIt) {
    struct Case {
        const char* what;
        std::function<Snapshot()> snapshot;
        Facts facts;
    };
    const Case cases[] = {
        {"no cars",
         [] { return named({}); },
         {{"version", 7},
          {"link", "verbunden mit COM9"},
          {"linkLost", false},
          {"banner", ""},
          {"separator", "."},
          {"rows", QJsonArray()},
          {"lapTimes", QJsonObject()},
          {"fastest", QJsonValue::Undefined},
          {"race", QJsonValue::Undefined},
          {"evening", QJsonValue::Undefined}}},
        {"one car on its first lap, no fastest lap",
         [] { return named({lapped(3, 0, 1234, 0)}); },
         {{"rows/0/place", 1},
          {"rows/0/car", 3},
          {"rows/0/driver", "Auto 3"},
          {"rows/0/laps", 0},
          {"rows/0/last", "1.234"},
          {"rows/0/best", ""},
          {"rows/0/gap", ""},
          {"rows/0/fastest", false},
          {"rows/1", QJsonValue::Undefined},
          {"fastest", QJsonValue::Undefined}}},
        {"eight cars, their laps and the fastest",
         [] {
             // Car n has 10 - n laps: car 1 leads with 9, car 2 with 8 is "+1 Runde", and car 8
             // with 2 is "+7 Runden", which covers singular and plural. Best laps rise with the
             // number, so car 1 holds the fastest at 3901 ms.
             std::vector<timing::CarResult> results;
             for (int car = timing::FirstCar; car <= timing::LastCar; ++car)
                 results.push_back(lapped(car, 10 - car, 4000 + car, 3900 + car));
             Snapshot snapshot = named(results);
             // Car n gets n laps, so each list has its own length and a list under the wrong car
             // would show.
             for (int car = timing::FirstCar; car <= timing::LastCar; ++car)
                 snapshot.lapTimes[std::size_t(car)] =
                     std::vector<std::int32_t>(std::size_t(car), 4000 + car);
             return snapshot;
         },
         {{"rows/0/car", 1},
          {"rows/7/car", 8},
          {"rows/7/place", 8},
          {"rows/7/gap", "+7 Runden"},
          {"rows/1/gap", "+1 Runde"},
          {"rows/0/fastest", true},
          {"rows/1/fastest", false},
          {"fastest/car", 1},
          {"fastest/driver", "Auto 1"},
          {"fastest/time", "3.901"},
          {"lapTimes/1", QJsonArray{4001}},
          {"lapTimes/3", QJsonArray{4003, 4003, 4003}},
          {"lapTimes/8/7", 4008},
          {"lapTimes/9", QJsonValue::Undefined}}},
        {"names with quotes, backslashes, control characters and markup stay text",
         [] {
             // Car 2 is alone and so holds the fastest lap as well; its name is therefore written
             // in two places, and both must survive.
             Snapshot snapshot = named({lapped(2, 3, 4000, 3900)});
             snapshot.drivers[2] = Odd;
             snapshot.link = Odd;
             snapshot.banner = Odd;
             return snapshot;
         },
         {{"rows/0/driver", Odd}, {"fastest/driver", Odd}, {"link", Odd}, {"banner", Odd}}},
        {"the German decimal separator",
         [] {
             // Both cars have three laps, so the gap is a time and not a number of laps: 100002 +
             // 1500 - 100001 = 1501 ms, written "+1,501".
             timing::CarResult behind = lapped(2, 3, 4100, 3950);
             behind.latestPassage += 1500;
             Snapshot snapshot = named({lapped(1, 3, 4000, 3900), behind});
             snapshot.decimalSeparator = std::string(1, ',');
             return snapshot;
         },
         {{"separator", ","},
          {"rows/0/last", "4,000"},
          {"rows/0/best", "3,900"},
          {"rows/1/gap", "+1,501"},
          {"fastest/time", "3,900"}}},
        {"a race and the one before",
         [] {
             Snapshot snapshot = named({lapped(1, 3, 4000, 3900)});
             // The running race has car 1 in its places and the previous one car 2, so the two
             // lists cannot be mistaken for each other.
             snapshot.race =
                 RaceView{QStringLiteral("Runde 3 von 20"), 90000, Odd, false, {{1, 1, Odd, true}}};
             snapshot.lastRace = LastRace{QStringLiteral("Ben"), {{1, 2, "Ben", true}}};
             return snapshot;
         },
         {{"race/line", "Runde 3 von 20"},
          {"race/remainingMs", 90000},
          {"race/winner", Odd},
          {"race/over", false},
          {"race/places/0/driver", Odd},
          {"race/places/0/finished", true},
          {"race/last/winner", "Ben"},
          {"race/last/places/0/car", 2}}},
        {"the previous race alone, after a reset",
         [] {
             // Without a current race the previous one still needs its parent object: race is
             // written with an empty line and no remaining time.
             Snapshot snapshot = named({});
             snapshot.lastRace = LastRace{QStringLiteral("Ben"), {}};
             return snapshot;
         },
         {{"race/line", ""},
          {"race/remainingMs", QJsonValue::Undefined},
          {"race/last/winner", "Ben"}}},
        {"an evening's race under the lights, after a qualifying",
         [] {
             Snapshot snapshot = named({});
             timing::SessionBoard board;
             board.head = "Lauf 2 von 4 · Rennen · Start";
             board.state = timing::SessionState::Countdown;
             board.lights = 3;
             board.flag = "Gelbe Flagge";
             board.jumpStarts = {"Frühstart Auto 3"};
             board.grid = {{1, 2, Odd.toStdString()}, {2, 3, "Lena"}};
             // The cars are optional, so the vector type is spelled out to make the list present;
             // present, it is written as rows.
             board.cars = std::vector<timing::BoardCar>{
                 {1, 3, "Lena", 0, "", "", {"+5 s Frühstart"}, false}};
             // The comma expression assigns the evening and then yields the whole snapshot, which
             // the lambda returns. Without the second operand it would return the evening alone.
             return snapshot.evening = board, snapshot;
         },
         {{"evening/head", "Lauf 2 von 4 · Rennen · Start"},
          {"evening/state", "countdown"},
          {"evening/lights", 3},
          {"evening/flag", "Gelbe Flagge"},
          {"evening/jumpStarts", QJsonArray{"Frühstart Auto 3"}},
          {"evening/grid/title", "Startaufstellung"},
          {"evening/grid/cars/0/position", 1},
          {"evening/grid/cars/0/car", 2},
          {"evening/grid/cars/0/driver", Odd},
          {"evening/grid/cars/1/driver", "Lena"},
          {"evening/rows/0/car", 3},
          {"evening/rows/0/penalties", QJsonArray{"+5 s Frühstart"}},
          {"evening/rows/0/best", ""},
          {"evening/rows/0/finished", false},
          {"evening/headStem", QJsonValue::Undefined},
          {"evening/remainingMs", QJsonValue::Undefined},
          {"evening/last", QJsonValue::Undefined},
          {"evening/table", QJsonValue::Undefined},
          {"rows", QJsonArray()},
          {"race", QJsonValue::Undefined}}},
        {"an evening between sessions: the last result and the evening's table",
         [] {
             Snapshot snapshot = named({});
             // State and lights are left as constructed: the state must then read "waiting", and
             // lights, flag, jump starts and grid must be left out instead of written empty.
             timing::SessionBoard board;
             board.head = "Lauf 3 von 4 · Rennen · 10 Runden";
             // No list at all, so rows is missing. The timed session below has an empty list
             // instead, and its rows must be an empty array.
             board.cars = std::nullopt;
             board.last = timing::EndedSession{
                 "Rennen 5 Runden · abgebrochen",
                 true,
                 {{1, 2, "Ben", 5, "7.000", "", {}, true},
                  {2, 1, Odd.toStdString(), 4, "7.100", "+1 Runde", {"-1 Runde"}, false}}};
             // The values stand for place, name, points, wins, races and best lap: Ben has 18
             // points from one win in two races. The second driver has no best lap, which is
             // written as empty text and not left out.
             board.table = {{1, "Ben", 18, 1, 2, "7.000"}, {2, Odd.toStdString(), 8, 0, 1, ""}};
             board.eveningBest = "Schnellste Runde des Abends: 7.000 s von Ben";
             return snapshot.evening = board, snapshot;
         },
         {{"evening/state", "waiting"},
          {"evening/lights", QJsonValue::Undefined},
          {"evening/flag", QJsonValue::Undefined},
          {"evening/jumpStarts", QJsonValue::Undefined},
          {"evening/grid", QJsonValue::Undefined},
          {"evening/rows", QJsonValue::Undefined},
          {"evening/last/title", "Rennen 5 Runden · abgebrochen"},
          {"evening/last/aborted", true},
          {"evening/last/rows/1/driver", Odd},
          {"evening/last/rows/1/gap", "+1 Runde"},
          {"evening/last/rows/1/penalties/0", "-1 Runde"},
          {"evening/last/rows/0/laps", 5},
          {"evening/table/title", "Wertung des Abends"},
          {"evening/table/rows/0/driver", "Ben"},
          {"evening/table/rows/0/points", 18},
          {"evening/table/rows/0/wins", 1},
          {"evening/table/rows/0/races", 2},
          {"evening/table/rows/0/best", "7.000"},
          {"evening/table/rows/1/place", 2},
          {"evening/table/rows/1/driver", Odd},
          {"evening/table/rows/1/best", ""},
          {"evening/table/best", "Schnellste Runde des Abends: 7.000 s von Ben"}}},
        {"a timed session's clock for the page to count down",
         [] {
             Snapshot snapshot = named({});
             timing::SessionBoard board;
             board.head = "Lauf 2 von 4 · Qualifying · noch 2:14";
             // The head without its clock, so the page can put a fresh time behind it as it counts
             // down.
             board.headStem = "Lauf 2 von 4 · Qualifying · ";
             // 133500 ms are 2 minutes 13.5 seconds, which the head above shows rounded up as
             // 2:14.
             board.remainingMs = 133500;
             board.state = timing::SessionState::Running;
             board.cars = std::vector<timing::BoardCar>{};
             return snapshot.evening = board, snapshot;
         },
         {{"evening/headStem", "Lauf 2 von 4 · Qualifying · "},
          {"evening/remainingMs", 133500},
          {"evening/state", "running"},
          {"evening/rows", QJsonArray()}}},
        {"a lost link and its banner",
         [] {
             Snapshot snapshot = named({});
             snapshot.linkLost = true;
             snapshot.banner = QStringLiteral("Zeitnahme angehalten");
             return snapshot;
         },
         {{"linkLost", true}, {"banner", "Zeitnahme angehalten"}}},
    };
    for (const Case& c : cases) {
        // The bytes are kept beside the parsed document because the last check reads them raw.
        // Even a line break between two members would fail it, so the state has to be written on
        // one line.
        const QByteArray json = stateJson(c.snapshot());
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(json, &error);
        // A text that does not parse ends the whole test, later cases included; a wrong fact is
        // only noted and the loop goes on.
        ASSERT_EQ(error.error, QJsonParseError::NoError)
            << c.what << ": " << error.errorString().toStdString() << " in " << json.toStdString();
        ASSERT_TRUE(document.isObject()) << c.what;
        for (const auto& [path, expected] : c.facts)
            EXPECT_EQ(text(at(document.object(), QString::fromLatin1(path))), text(expected))
                << c.what << ": " << path << " in " << json.toStdString();
        // Control characters never stand raw in the text the page receives.
        for (const char byte : json)
            EXPECT_GE(static_cast<unsigned char>(byte), 0x20) << c.what;
    }
}

// The board without a programme is the board as it always was, to the byte.
TEST(ScoreboardState, ThePlainBoardIsWrittenAsBefore) {
    // The comparison is by text, so the order of members counts as well. It is not alphabetical,
    // as a QJsonObject would write it, and the optional race, evening and fastest must leave no
    // trace.
    Snapshot snapshot = named({});
    EXPECT_EQ(stateJson(snapshot).toStdString(),
              R"({"version":7,"link":"verbunden mit COM9","linkLost":false,"banner":"",)"
              R"("separator":".","rows":[],"lapTimes":{}})");
}

// The page draws its chart in the browser, the report in C++: one car is one
// colour in both, so that a printed report reads like the page did.
TEST(ScoreboardPage, DrawsEachCarInTheReportsColour) {
    // Has to come before the file is opened, or the path under ":/" may not be found.
    registerPage();
    QFile script(QStringLiteral(":/scoreboard/scoreboard.js"));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly)) << "the page's script among the resources";
    const QString text = QString::fromUtf8(script.readAll());
    // Takes everything up to the first closing bracket, line breaks included, so the table may be
    // spread over several lines of the script.
    const QRegularExpressionMatch table =
        QRegularExpression(QStringLiteral("const Colours = \\[([^\\]]*)\\]")).match(text);
    ASSERT_TRUE(table.hasMatch()) << "the script's table of colours";
    QStringList colours;
    // Only six-digit colours in double quotes are found. One written otherwise would be missing
    // from the list and fail the count below.
    QRegularExpressionMatchIterator it =
        QRegularExpression(QStringLiteral("\"(#[0-9a-fA-F]{6})\"")).globalMatch(table.captured(1));
    // QColor gives its name in lower case, so the script's spelling is brought to the same.
    while (it.hasNext())
        colours.append(it.next().captured(1).toLower());
    // An assertion, because the loop below indexes the list: car 1 is at index 0 and the last car
    // at LastCar - 1.
    ASSERT_EQ(colours.size(), timing::LastCar) << table.captured(1).toStdString();
    for (int car = timing::FirstCar; car <= timing::LastCar; ++car)
        EXPECT_EQ(colours[car - 1].toStdString(), report::carColour(car).name().toStdString())
            << "car " << car;
}

} // namespace
