// The race record's row format: fields, quoting, times and file names, and a
// round trip of awkward driver names through Python's csv module.
#include "support/PythonCsv.h"
#include "timing/race_record_line.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

using namespace timing;

namespace {

// Supplies the sample passage behind most expected rows here: car 2, unit time 131456, three laps,
// at 20:04:31.250. Changing a value means changing those rows in several tests. The place is left
// unset, which the race test relies on.
RecordedPassage passage(std::string driver, std::optional<std::int32_t> lap,
                        std::optional<std::int32_t> best) {
    RecordedPassage p;
    p.wallClock = {2026, 12, 15, 20, 4, 31, 250};
    p.car = 2;
    p.driver = std::move(driver);
    p.unitTime = 131456;
    p.lap = lap;
    p.lapCount = 3;
    p.bestLap = best;
    return p;
}

} // namespace

TEST(RecordLine, FieldsInTheOrderOfTheHeader) {
    EXPECT_EQ(recordHeader(), "time,car,driver,unit_ms,lap_ms,laps,best_lap_ms\r\n");
    struct Case {
        const char* what;
        RecordedPassage passage;
        const char* line;
    };
    // With no name, lap or best lap the row keeps its commas and leaves those fields empty. The
    // lap count of 0 is a real figure, so it is written as 0 and not left out.
    RecordedPassage fifth = passage("", std::nullopt, std::nullopt);
    fifth.car = 5;
    fifth.lapCount = 0;
    // INT_MIN has no positive counterpart in 32 bits, so a formatter that negates the number first
    // would fail on this row.
    RecordedPassage wrapped = passage("Ann", -500, INT_MIN);
    wrapped.unitTime = INT_MIN;
    const Case cases[] = {
        {"lap and best lap", passage("Ann", 8000, 7500),
         "2026-12-15T20:04:31.250,2,Ann,131456,8000,3,7500\r\n"},
        {"first passage after a reset, no best lap", fifth,
         "2026-12-15T20:04:31.250,5,,131456,,0,\r\n"},
        {"a lap but no best lap yet", passage("Ann", 8000, std::nullopt),
         "2026-12-15T20:04:31.250,2,Ann,131456,8000,3,\r\n"},
        {"negative numbers as the table holds them", wrapped,
         "2026-12-15T20:04:31.250,2,Ann,-2147483648,-500,3,-2147483648\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(recordLine(c.passage), c.line) << c.what;
}

TEST(RecordLine, ARaceAddsThePlaceColumn) {
    EXPECT_EQ(recordHeader(true), "time,car,driver,unit_ms,lap_ms,laps,best_lap_ms,place\r\n");
    RecordedPassage finish = passage("Ann", 8000, 7500);
    // Taken before the place is set, so the last check can show that a place of 2 leaves the
    // seven-column row unchanged.
    const std::string practice = recordLine(finish);
    EXPECT_EQ(recordLine(finish, true), "2026-12-15T20:04:31.250,2,Ann,131456,8000,3,7500,\r\n")
        << "a passage that finishes nothing leaves the place empty";
    finish.place = 2;
    EXPECT_EQ(recordLine(finish, true), "2026-12-15T20:04:31.250,2,Ann,131456,8000,3,7500,2\r\n");
    EXPECT_EQ(recordLine(finish), practice) << "practice files keep their columns";
}

TEST(RecordLine, ARaceBrokenOffEndsWithALineThatSaysSo) {
    // The line has eight fields to match the race header: the time, six empty ones, then the mark.
    // That makes seven commas.
    const std::string line = abortedLine({2026, 12, 15, 20, 14, 2, 517});
    EXPECT_EQ(line, "2026-12-15T20:14:02.517,,,,,,,abgebrochen\r\n");
    if (!pythonAvailable())
        GTEST_SKIP() << "python3 with its csv module is not installed";
    // A spreadsheet's reader sees the race's columns, the mark in "place".
    const std::string path =
        (std::filesystem::temp_directory_path() /
         ("ovalis-record-aborted-" + std::to_string(std::random_device{}()) + ".csv"))
            .string();
    {
        // Binary mode keeps each \r\n as written; a text stream on Windows would turn it into
        // \r\r\n. The enclosing block closes and flushes the stream before Python opens the file.
        std::ofstream out(path, std::ios::binary);
        out << recordHeader(true) << recordLine(passage("Ann", 8000, 7500), true) << line;
    }
    const std::optional<CsvRows> rows = readWithPythonCsv(path);
    // Deleted before the assertions, because a failing ASSERT returns at once and would leave the
    // file behind.
    std::filesystem::remove(path);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 3u);
    EXPECT_EQ(rows->back(), (std::vector<std::string>{"2026-12-15T20:14:02.517", "", "", "", "", "",
                                                      "", "abgebrochen"}));
    EXPECT_EQ(rows->back().size(), rows->front().size());
}

TEST(RecordLine, FieldsAreQuotedOnlyWhereRfc4180NeedsIt) {
    struct Case {
        const char* what;
        // A std::string rather than a char pointer, because the NUL case carries a zero byte
        // inside the text. Its explicit length of 3 keeps the B that a C string would lose.
        std::string text;
        std::string field;
    };
    // A comma, quote, CR or LF puts the whole field in quotes, and each quote inside is doubled. A
    // lone quote therefore becomes four characters: the opening one, the doubled one and the
    // closing one.
    const Case cases[] = {
        {"plain", "Ann", "Ann"},
        {"empty", "", ""},
        {"blanks are kept, unquoted", " Ann B ", " Ann B "},
        {"comma", "Smith, Ann", "\"Smith, Ann\""},
        {"quote", "Ann \"Ace\"", "\"Ann \"\"Ace\"\"\""},
        {"only a quote", "\"", "\"\"\"\""},
        {"line feed", "Ann\nB", "\"Ann\nB\""},
        {"carriage return", "Ann\rB", "\"Ann\rB\""},
        {"umlauts pass as UTF-8", "J\xc3\xbcrgen", "J\xc3\xbcrgen"},
        {"semicolon needs no quotes", "a;b", "a;b"},
        {"a NUL is left out", std::string("A\0B", 3), "AB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(csvField(c.text), c.field) << c.what;
}

TEST(RecordLine, TimesAndFileNamesArePaddedAndSortInTimeOrder) {
    // Each part after the year is a single digit, so missing padding shows at once; 6 ms must come
    // out as 006, not 6.
    const LocalTime early{2026, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(isoLocalTime(early), "2026-01-02T03:04:05.006");
    EXPECT_EQ(isoLocalTime({2026, 12, 31, 23, 59, 59, 999}), "2026-12-31T23:59:59.999");
    EXPECT_EQ(recordFileName(early), "2026-01-02_03-04-05.csv");
    // The copy number follows an underscore, which sorts after the dot of the extension in ASCII.
    // The plain name therefore comes first.
    EXPECT_EQ(recordFileName(early, 2), "2026-01-02_03-04-05_2.csv");
    // The first race of a second sorts before its copies.
    EXPECT_LT(recordFileName(early), recordFileName(early, 2));
    // Copy 9 of second 05 still sorts before second 06, as the comparison is settled at the
    // seconds, before the suffix is reached.
    EXPECT_LT(recordFileName(early, 9), recordFileName({2026, 1, 2, 3, 4, 6, 0}));
}

// The stamp a file name begins with: an evening across midnight compares
// its files with it as text.
TEST(RecordLine, AStartStampIsTheFileNamesBeginningAndSortsAcrossMidnight) {
    const LocalTime beforeMidnight{2027, 1, 4, 23, 58, 59, 999};
    EXPECT_EQ(fileStamp(beforeMidnight), "2027-01-04_23-58-59");
    // With a start position of 0, rfind can match only at the very beginning, so 0 means "begins
    // with" and a stamp further along would give npos.
    EXPECT_EQ(recordFileName(beforeMidnight).rfind(fileStamp(beforeMidnight), 0), 0u);
    // The hour drops from 23 to 00, but the date stands first in the text and decides the order.
    EXPECT_LT(fileStamp(beforeMidnight), fileStamp({2027, 1, 5, 0, 0, 1, 0}));
    EXPECT_LT(fileStamp({2027, 1, 31, 23, 0, 0, 0}), fileStamp({2027, 2, 1, 0, 0, 0, 0}));

    struct Case {
        const char* what;
        std::string text;
        bool stamp;
    };
    // A stamp is exactly 19 characters with digits and separators in fixed places. The case with
    // the leading x also has 19 characters, so a check of the length alone would accept it.
    const Case cases[] = {
        {"a stamp", "2027-01-04_20-04-31", true},
        {"as the record makes it", fileStamp({2027, 12, 31, 23, 59, 59, 0}), true},
        {"a date alone", "2027-01-04", false},
        {"one digit short", "2027-01-04_20-04-3", false},
        {"one character more", "2027-01-04_20-04-310", false},
        {"a letter for a digit", "2027-01-04_2x-04-31", false},
        {"the time's colons", "2027-01-04_20:04:31", false},
        {"the ISO T between", "2027-01-04T20-04-31", false},
        {"a name before it", "x2027-01-04_20-04-3", false},
        {"empty", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isFileStamp(c.text), c.stamp) << c.what;
}

TEST(RecordedLap, TheEvaluationsLapExceptForTheFirstPassageSinceTheReset) {
    // Each passage through the table as the poll cycle makes it: stored,
    // counted, evaluated; the record takes the lap from the evaluation.
    CarTable cars;
    struct Step {
        const char* what;
        int car;
        std::int32_t time;
        std::optional<std::int32_t> lap;
        bool resetFirst = false;
    };
    // The steps share one table and must run in this order, since a lap is the difference to the
    // same car's stored time: 131456 - 123456 = 8000, then 130956 - 131456 = -500. For car 8 the
    // difference wraps at 32 bits: -4294966000 + 4294967296 = 1296.
    const Step steps[] = {
        {"first passage of car 1", 1, 123456, std::nullopt, true},
        {"first passage of car 2", 2, 5000, std::nullopt},
        {"second of car 1", 1, 131456, 8000},
        {"second of car 2, apart from car 1", 2, 12500, 7500},
        {"lower timestamp: negative lap", 1, 130956, -500},
        {"first passage of car 8, near the wrap", 8, 2147483000, std::nullopt},
        {"wrap-around lap as the table computes it", 8, -2147483000, 1296},
        {"first passage after a reset: no lap across it", 1, 140000, std::nullopt, true},
        {"and the next one is a lap again", 1, 147000, 7000},
    };
    for (const Step& s : steps) {
        if (s.resetFirst)
            cars.reset();
        // A reference, so the time and the count stay in the table for the car's next step.
        TCars& car = cars[s.car];
        car.PassTime = s.time;
        ++car.LapCount;
        // The evaluation returns a plain number even for a first passage; recordedLap looks at the
        // car as well and turns that case into "no lap".
        const std::int32_t lap = evaluateLap(car);
        EXPECT_EQ(recordedLap(car, lap), s.lap) << s.what;
    }
}

TEST(RecordLine, AwkwardNamesSurviveARoundTripThroughPythonsCsvModule) {
    if (!pythonAvailable())
        GTEST_SKIP() << "python3 with its csv module is not installed";
    const std::string names[] = {
        "Smith, Ann",
        "Ann \"Ace\" B",
        "two\nlines",
        "cr\rlf\r\nend",
        "\"",
        ",",
        " padded ",
        "J\xc3\xbcrgen",
        "\xe2\x80\x94 dash",
        "",
        "trailing quote\"",
        "\"starts quoted",
        "a,\"b\",\nc",
    };
    // The random suffix keeps test runs at the same time from writing to one another's file.
    const std::string path =
        (std::filesystem::temp_directory_path() /
         ("ovalis-record-line-" + std::to_string(std::random_device{}()) + ".csv"))
            .string();
    {
        std::ofstream out(path, std::ios::binary);
        out << recordHeader();
        for (const std::string& name : names)
            out << recordLine(passage(name, 8000, std::nullopt));
    }
    const std::optional<CsvRows> rows = readWithPythonCsv(path);
    std::filesystem::remove(path);
    ASSERT_TRUE(rows);
    // Rows are counted as the csv module sees them, not as lines of text: a quoted name with a
    // line break spans several lines but stays one row. The extra one is the header.
    ASSERT_EQ(rows->size(), std::size(names) + 1);
    EXPECT_EQ((*rows)[0],
              std::vector<std::string>(std::begin(RecordColumns), std::end(RecordColumns)));
    for (std::size_t i = 0; i < std::size(names); ++i) {
        const std::vector<std::string> expected{
            "2026-12-15T20:04:31.250", "2", names[i], "131456", "8000", "3", ""};
        EXPECT_EQ((*rows)[i + 1], expected) << "name " << i;
    }
}
