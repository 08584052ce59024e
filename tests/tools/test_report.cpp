// ovalis-report: reading a race record back, the standings, the chart, and
// the program's answers to a record and to anything else.
#include "TempFolder.h"
#include "report/chart.h"
#include "report/race_csv.h"
#include "report/results.h"

#include "race_record_line.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <set>

using namespace report;

namespace {

const std::string Header = "time,car,driver,unit_ms,lap_ms,laps,best_lap_ms\r\n";

std::string row(int car, const std::string& driver, std::int32_t unit,
                std::optional<std::int32_t> lap, std::int32_t laps,
                std::optional<std::int32_t> best) {
    timing::RecordedPassage p;
    p.wallClock = {2026, 12, 15, 20, 0, 0, 0};
    p.car = car;
    p.driver = driver;
    p.unitTime = unit;
    p.lap = lap;
    p.lapCount = laps;
    p.bestLap = best;
    return timing::recordLine(p);
}

// A short race: car 1 does three laps, car 2 three slower ones, car 5 one.
std::string shortRace() {
    return Header + row(1, "Smith, Ann", 1000, {}, 0, {}) + row(2, "Bea", 1500, {}, 0, {}) +
           row(1, "Smith, Ann", 7000, 6000, 1, {}) + row(2, "Bea", 8000, 6500, 1, {}) +
           row(5, "", 9000, {}, 0, {}) + row(1, "Smith, Ann", 12500, 5500, 2, 5500) +
           row(5, "", 15000, 6000, 1, {}) + row(2, "Bea", 14000, 6000, 2, 6000) +
           row(1, "Smith, Ann", 18500, 6000, 3, 5500) + row(2, "Bea", 20000, 6000, 3, 6000);
}

std::vector<RecordRow> rowsOf(const std::string& text) {
    auto parsed = parseRaceRecord(text);
    if (auto* error = std::get_if<std::string>(&parsed)) {
        ADD_FAILURE() << *error;
        return {};
    }
    return std::get<std::vector<RecordRow>>(parsed);
}

struct ProgramRun {
    int exitCode = -1;
    QString out;
    QString err;
};

ProgramRun runReport(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(OVALIS_REPORT_PATH), arguments);
    process.waitForFinished(30000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Our own lines on stderr; the toolkit may add notes of its own on start.
QStringList reportLines(const QString& err) {
    return err.split(QLatin1Char('\n'), Qt::SkipEmptyParts)
        .filter(QRegularExpression(QStringLiteral("^ovalis-report: ")));
}

} // namespace

TEST(ReadingCsv, Rfc4180RowsAndFields) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::vector<std::string>> rows;
    };
    const Case cases[] = {
        {"CR LF rows", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
        {"LF rows and no end at the end", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
        {"empty fields", ",,\r\n", {{"", "", ""}}},
        {"quoted comma and quotes", "\"a,b\",\"say \"\"hi\"\"\"\r\n", {{"a,b", "say \"hi\""}}},
        {"line breaks inside quotes", "\"one\r\ntwo\nthree\",x\r\n", {{"one\r\ntwo\nthree", "x"}}},
        {"quoted empty", "\"\",a\r\n", {{"", "a"}}},
        {"blanks are kept", " a , b \r\n", {{" a ", " b "}}},
    };
    for (const Case& c : cases) {
        auto parsed = parseCsv(c.text);
        ASSERT_TRUE(std::holds_alternative<std::vector<CsvRow>>(parsed)) << c.what;
        std::vector<std::vector<std::string>> fields;
        for (const CsvRow& r : std::get<std::vector<CsvRow>>(parsed))
            fields.push_back(r.fields);
        EXPECT_EQ(fields, c.rows) << c.what;
    }
}

TEST(ReadingRaceRecord, AnythingElseIsRefusedWithTheLineWhereItStops) {
    const std::string good = row(1, "Ann", 1000, {}, 0, {});
    struct Case {
        const char* what;
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {"empty file", "", "line 1: the header is not time,car,"},
        {"another CSV", "name,score\r\nAnn,3\r\n", "line 1: the header is not"},
        {"a binary file", std::string("\x89PNG\r\n\x1a\n\0\0", 10), "line 1:"},
        {"a missing field", Header + "2026-12-15T20:00:00.000,1,Ann,1000,,0\r\n",
         "line 2: 6 fields instead of 7"},
        {"a time of another shape", Header + "2026-12-15 20:00:00,1,Ann,1000,,0,\r\n",
         "line 2: time '2026-12-15 20:00:00' is not"},
        {"car 9", Header + "2026-12-15T20:00:00.000,9,Ann,1000,,0,\r\n",
         "line 2: car '9' is not a number from 1 to 8"},
        {"seconds with a decimal comma", Header + "2026-12-15T20:00:00.000,1,Ann,\"1,5\",,0,\r\n",
         "line 2: unit_ms '1,5' is not a whole number"},
        {"a lap beyond 32 bits", Header + "2026-12-15T20:00:00.000,1,Ann,1,2147483648,1,\r\n",
         "line 2: lap_ms '2147483648'"},
        {"negative laps", Header + "2026-12-15T20:00:00.000,1,Ann,1,,-1,\r\n",
         "line 2: laps '-1' is negative"},
        {"an open quote, counted from its line", Header + good + "x,\"never\r\nclosed\r\n",
         "line 3: a quoted field is never closed"},
        {"the line after a name with a line break", Header + row(2, "a\nb", 1, {}, 0, {}) + "x\r\n",
         "line 4: 1 fields instead of 7"},
        {"a stray quote", Header + "2026-12-15T20:00:00.000,1,An\"n,1,,0,\r\n",
         "line 2: a quote inside a field that is not quoted"},
    };
    for (const Case& c : cases) {
        auto parsed = parseRaceRecord(c.text);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.what;
        EXPECT_EQ(std::get<std::string>(parsed).rfind(c.error, 0), 0u)
            << c.what << ": " << std::get<std::string>(parsed);
    }
    EXPECT_EQ(rowsOf(Header).size(), 0u) << "a race without passages is a record";
    EXPECT_EQ(rowsOf("\xef\xbb\xbf" + Header + good + "\r\n").size(), 1u)
        << "a byte-order mark and a blank last line, as a spreadsheet may save it";
}

TEST(Standings, ByLapsThenTotalTime) {
    const std::vector<CarResult> results = standings(rowsOf(shortRace()));
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].car, 1);
    EXPECT_EQ(results[0].driver, "Smith, Ann");
    EXPECT_EQ(results[0].laps, 3);
    EXPECT_EQ(results[0].bestLap, 5500);
    EXPECT_EQ(results[0].totalTime, 17500);
    EXPECT_DOUBLE_EQ(*results[0].averageLap, 17500 / 3.0);
    EXPECT_EQ(results[1].car, 2) << "same laps, more time";
    EXPECT_EQ(results[1].totalTime, 18500);
    EXPECT_EQ(results[2].car, 5);
    EXPECT_EQ(results[2].bestLap, std::nullopt);
    EXPECT_EQ(resultsTable(results),
              "Place  Car  Driver      Laps  Best lap [s]  Average lap [s]  Total time [s]\n"
              "    1    1  Smith, Ann     3         5.500            5.833          17.500\n"
              "    2    2  Bea            3         6.000            6.167          18.500\n"
              "    3    5  -              1             -            6.000           6.000\n");
}

TEST(Standings, LinesMissingFromTheRecordLeaveTimeAndLapsRight) {
    // The passages of laps 1 and 2 never reached the file; the unit's clock
    // wraps on the way.
    const std::string text = Header + row(3, "", 2147480000, {}, 0, {}) +
                             row(3, "", -2147480296, 6000, 3, 5000) +
                             row(3, "", -2147474296, 6000, 4, 5000);
    const std::vector<CarResult> results = standings(rowsOf(text));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].laps, 4);
    EXPECT_EQ(results[0].totalTime, 7000 + 6000) << "across the wrap, then one lap";
    EXPECT_DOUBLE_EQ(*results[0].averageLap, 13000 / 4.0);
}

TEST(Chart, EachCarInItsColourOnAWhiteImage) {
    const std::vector<RecordRow> rows = rowsOf(shortRace());
    const QImage image = drawRaceChart(rows, standings(rows), QStringLiteral("Test race"));
    ASSERT_EQ(image.size(), QSize(ChartWidth, ChartHeight));
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y) & 0xFFFFFF);
    for (const int car : {1, 2, 5})
        EXPECT_TRUE(colours.count(carColour(car).rgb() & 0xFFFFFF)) << "car " << car;
    EXPECT_FALSE(colours.count(carColour(3).rgb() & 0xFFFFFF)) << "car 3 did not race";
    EXPECT_EQ(image.pixel(2, 2) & 0xFFFFFF, 0xFFFFFFu);
}

TEST(ReportProgram, PrintsTheTableAndWritesTheChart) {
    TempFolder temp;
    const std::string record = temp.file("2026-12-15_20-00-00.csv");
    writeBytes(record, shortRace());
    const ProgramRun run = runReport({QString::fromStdString(record)});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("Place  Car  Driver"))) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("    1    1  Smith, Ann")));
    const QImage chart(QString::fromStdString(temp.file("2026-12-15_20-00-00.png")));
    EXPECT_EQ(chart.size(), QSize(ChartWidth, ChartHeight)) << "the chart beside the record";

    const std::string chosen = temp.file("chart.png");
    EXPECT_EQ(
        runReport({QString::fromStdString(record), "-o", QString::fromStdString(chosen)}).exitCode,
        0);
    EXPECT_FALSE(QImage(QString::fromStdString(chosen)).isNull());
}

TEST(ReportProgram, AnythingButARaceRecordIsOneLineAndExitCodeOne) {
    TempFolder temp;
    const std::string other = temp.file("scores.csv");
    writeBytes(other, "name,score\r\nAnn,3\r\n");
    struct Case {
        const char* what;
        QStringList arguments;
        int exitCode;
        const char* line;
    };
    const QString path = QString::fromStdString(other);
    const std::vector<Case> cases = {
        {"another CSV", {path}, 1, "not a race record (line 1: the header is not"},
        {"no such file", {path + "-missing"}, 1, "cannot be read"},
        {"a folder", {QString::fromStdString(temp.path().string())}, 1, "(not a file)"},
        {"no file named", {}, 2, nullptr},
        {"an unknown option", {path, "--colour"}, 2, nullptr},
    };
    for (const Case& c : cases) {
        const ProgramRun run = runReport(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what;
        EXPECT_EQ(run.out, QString()) << c.what;
        if (c.line) {
            const QStringList lines = reportLines(run.err);
            ASSERT_EQ(lines.size(), 1) << c.what << ": " << run.err.toStdString();
            EXPECT_TRUE(lines[0].contains(QString::fromUtf8(c.line))) << lines[0].toStdString();
            EXPECT_EQ(run.err.trimmed(), lines[0]) << "nothing else on stderr";
        } else {
            EXPECT_TRUE(run.err.startsWith(QStringLiteral("usage: ovalis-report"))) << c.what;
        }
    }
    EXPECT_EQ(QFileInfo::exists(QString::fromStdString(temp.file("scores.png"))), false)
        << "no chart for a refused file";
}

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
