// ovalis-report: reading a race record back, the standings, the chart, and
// the program's answers to a record and to anything else.
#include "report/chart.h"
#include "report/clock_break.h"
#include "report/options.h"
#include "report/race_csv.h"
#include "report/results.h"
#include "report/shown_text.h"
#include "support/RaceRows.h"
#include "support/TempFolder.h"

#include "timing/board_text.h"
#include "timing/race_record_line.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <set>
#include <streambuf>

using namespace report;

namespace {

const std::string Header = "time,car,driver,unit_ms,lap_ms,laps,best_lap_ms\r\n";

using race_rows::passage;
using race_rows::placed;
using race_rows::row;

// A short race: car 1 does three laps, car 2 three slower ones, car 5 one.
std::string shortRace() {
    // Each car has one passage more than it has laps, since the first crossing only starts its
    // count. Three laps, three laps and one lap so give 4 + 4 + 2 = 10 passages, the number the
    // chart title test expects.
    return Header + race_rows::shortPracticeRows();
}

// The same seven columns and the place as an eighth. The parser takes the expected number of
// fields from the header, so rows of `placed` belong under this one and rows of `row` under
// Header. The chart test below cuts the last 8 bytes, the comma, "place" and CR LF, to get back to
// seven columns.
const std::string PlacedHeader = "time,car,driver,unit_ms,lap_ms,laps,best_lap_ms,place\r\n";

// A race of three laps that ended: Ann wins; Cleo, a lap down, takes the
// flag before Bea, who is on Ann's lap, so Bea is second; Dora stopped.
std::string finishedRace() {
    // The arguments after the name are unit_ms, lap_ms, laps, best_lap_ms and the place. Cleo and
    // Bea both carry place 2, because each was second when she crossed the line, so the written
    // places alone do not give the order. Ann's last row comes after her placed one and has a best
    // lap of 3500 that must not count.
    return PlacedHeader + placed(1, "Ann", 1000, {}, 0, {}) + placed(2, "Bea", 1200, {}, 0, {}) +
           placed(3, "Cleo", 1300, {}, 0, {}) + placed(4, "Dora", 1400, {}, 0, {}) +
           placed(1, "Ann", 6000, 5000, 1, {}) + placed(2, "Bea", 6400, 5200, 1, {}) +
           placed(3, "Cleo", 8300, 7000, 1, {}) + placed(1, "Ann", 11000, 5000, 2, 5000) +
           placed(2, "Bea", 11600, 5200, 2, 5200) + placed(1, "Ann", 15500, 4500, 3, 4500, 1) +
           placed(3, "Cleo", 15800, 7500, 2, 7500, 2) + placed(2, "Bea", 16500, 4900, 3, 4900, 2) +
           placed(1, "Ann", 19000, 3500, 4, 3500);
}

// Hands back the parsed record for tests that expect a good text. A refused text marks the test as
// failed with the parser's message and yields an empty RaceData, so the caller goes on to its own
// checks instead of meeting an exception from std::get.
RaceData raceOf(const std::string& text) {
    auto parsed = parseRaceRecord(text);
    if (auto* error = std::get_if<std::string>(&parsed)) {
        // ADD_FAILURE and not FAIL: the fatal macros return without a value and so compile only in
        // functions that return void.
        ADD_FAILURE() << *error;
        return {};
    }
    // The move takes the rows out of the variant instead of copying them.
    return std::get<RaceData>(std::move(parsed));
}

// The counterpart of raceOf for texts that must be refused. An accepted text gives a sentence that
// starts like none of the expected messages, so the comparison fails and its output says what
// happened.
std::string refusal(const std::string& text) {
    auto parsed = parseRaceRecord(text);
    if (const auto* error = std::get_if<std::string>(&parsed))
        return *error;
    return "(read as a record)";
}

// A text without end: a prefix, then `filler` again and again. It counts
// what was read, so a test sees where the reader stopped. A reader that
// never stops meets an end after 256 MiB, so that it fails instead of
// hanging.
class EndlessText : public std::streambuf {
public:
    // The get area points straight into prefix_, so an object must stay where it was built while
    // it is read. With an empty prefix the area is empty from the start and the first read goes to
    // underflow at once.
    EndlessText(std::string prefix, std::string filler)
        : prefix_(std::move(prefix)), filler_(std::move(filler)) {
        setg(prefix_.data(), prefix_.data(), prefix_.data() + prefix_.size());
    }
    // Bytes of the areas already used up plus the part consumed of the current one. After the 50
    // bytes of a header with an open quote and 10 bytes of filler this gives 50 + 10 = 60.
    std::size_t taken() const { return taken_ + std::size_t(gptr() - eback()); }

protected:
    // The stream calls this when the get area is used up. The filler is repeated by pointing the
    // area at the same chunk again, so an input of any length costs the memory of one chunk.
    int_type underflow() override {
        // The finished area has to be counted before setg replaces it; afterwards its length is
        // gone.
        taken_ += std::size_t(gptr() - eback());
        if (taken_ > (std::size_t(256) << 20)) {
            // With null pointers the area has length zero, so taken() stays right and further
            // calls add nothing before they report the end again.
            setg(nullptr, nullptr, nullptr);
            return traits_type::eof();
        }
        // Built at the first call and kept: 4096 copies, so 4 KiB for a filler of one byte and 16
        // KiB for "a,b\n". The filler must hold at least one byte, since the return below promises
        // a character.
        if (chunk_.empty())
            for (int i = 0; i < 4096; ++i)
                chunk_ += filler_;
        setg(chunk_.data(), chunk_.data(), chunk_.data() + chunk_.size());
        // to_int_type goes through unsigned char, so a byte 0xFF in the text is not taken for the
        // end of the input.
        return traits_type::to_int_type(chunk_[0]);
    }

private:
    std::string prefix_;
    std::string filler_;
    std::string chunk_;
    // Covers the areas already left; what was read of the current one is added in taken().
    std::size_t taken_ = 0;
};

struct ProgramRun {
    // No expected exit code is negative, so -1 can stand for a run that did not end normally.
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts the built program as a process of its own, so exit code, stdout and stderr are tested as
// a user gets them. The arguments go over as a list without a shell, so blanks and quotes in paths
// need no escaping.
ProgramRun runReport(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(OVALIS_REPORT_PATH), arguments);
    // The limit of 30 s keeps a program that hangs from holding up the whole test run.
    process.waitForFinished(30000);
    // exitCode() means something only after a normal exit, so a crash is turned into -1 and cannot
    // pass for one of the expected codes.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Our own lines on stderr; the toolkit may add notes of its own on start.
QStringList reportLines(const QString& err) {
    // The text is split first, so the ^ of the pattern stands for the start of each line. What is
    // left can be counted, and the tests below ask for exactly one such line.
    return err.split(QLatin1Char('\n'), Qt::SkipEmptyParts)
        .filter(QRegularExpression(QStringLiteral("^ovalis-report: ")));
}

// Line ends count as control characters too, so a caller that checks a whole table has to take its
// line ends out first. The bytes of umlauts, such as 0xC3 0xBC, pass.
bool hasControlCharacters(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, the bytes of UTF-8 from 0x80 up are negative and would compare as
        // less than 0x20 without this cast.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

} // namespace

TEST(ReadingCsv, Rfc4180RowsAndFields) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::vector<std::string>> rows;
    };
    // These texts go to the CSV reader alone, so they need no race header. The line end closes a
    // row and does not open another: "a,b\r\nc,d\r\n" is two rows, as is the same text without its
    // last line end. A comma does open a field, so "a," has two.
    const Case cases[] = {
        {"CR LF rows", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
        {"LF rows and no end at the end", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
        {"empty fields", ",,\r\n", {{"", "", ""}}},
        {"an empty field at the end of the text", "a,", {{"a", ""}}},
        {"quoted comma and quotes", "\"a,b\",\"say \"\"hi\"\"\"\r\n", {{"a,b", "say \"hi\""}}},
        {"line breaks inside quotes", "\"one\r\ntwo\nthree\",x\r\n", {{"one\r\ntwo\nthree", "x"}}},
        {"quoted empty", "\"\",a\r\n", {{"", "a"}}},
        {"blanks are kept", " a , b \r\n", {{" a ", " b "}}},
    };
    for (const Case& c : cases) {
        auto parsed = parseCsv(c.text);
        // ASSERT, because std::get on a variant that holds something else throws, and the name of
        // the case would be lost.
        ASSERT_TRUE(std::holds_alternative<std::vector<CsvRow>>(parsed)) << c.what;
        std::vector<std::vector<std::string>> fields;
        for (const CsvRow& r : std::get<std::vector<CsvRow>>(parsed))
            fields.push_back(r.fields);
        EXPECT_EQ(fields, c.rows) << c.what;
    }
}

TEST(ReadingRaceRecord, AnythingElseIsRefusedWithTheLineWhereItStops) {
    const std::string good = row(1, "Ann", 1000, {}, 0, {});
    // Seven fields like a good row, so the count is in order and the car number is the only reason
    // to refuse it.
    const std::string badCar = "2026-12-15T20:00:00.000,9,Ann,1000,,0,\r\n";
    struct Case {
        const char* what;
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {"empty file", "", "Zeile 1: die Kopfzeile ist nicht time,car,"},
        {"another CSV", "name,score\r\nAnn,3\r\n", "Zeile 1: die Kopfzeile ist nicht"},
        {"a binary file", std::string("\x89PNG\r\n\x1a\n\0\0", 10), "Zeile 1:"},
        {"a wrong header before a broken quote further on", "name\r\nx\r\n\"never closed\r\n",
         "Zeile 1: die Kopfzeile ist nicht"},
        {"a header that never ends", "\"time" + std::string(100, '\n'),
         "Zeile 1: die Kopfzeile ist nicht"},
        {"a missing field", Header + "2026-12-15T20:00:00.000,1,Ann,1000,,0\r\n",
         "Zeile 2: 6 Felder statt 7"},
        {"a field too many", Header + "2026-12-15T20:00:00.000,1,Ann,1000,,0,,\r\n",
         "Zeile 2: mehr als 7 Felder"},
        {"a time of another shape", Header + "2026-12-15 20:00:00,1,Ann,1000,,0,\r\n",
         "Zeile 2: Zeit '2026-12-15 20:00:00' hat nicht die Form"},
        {"car 9", Header + badCar, "Zeile 2: Auto '9' ist keine Zahl von 1 bis 8"},
        {"seconds with a decimal comma", Header + "2026-12-15T20:00:00.000,1,Ann,\"1,5\",,0,\r\n",
         "Zeile 2: unit_ms '1,5' ist keine ganze Zahl"},
        {"a lap beyond 32 bits", Header + "2026-12-15T20:00:00.000,1,Ann,1,2147483648,1,\r\n",
         "Zeile 2: lap_ms '2147483648'"},
        {"negative laps", Header + "2026-12-15T20:00:00.000,1,Ann,1,,-1,\r\n",
         "Zeile 2: laps '-1' ist negativ"},
        {"an open quote, counted from its line", Header + good + "x,\"never\r\nclosed\r\n",
         "Zeile 3: ein Feld in Anführungszeichen wird nie geschlossen"},
        {"a header and then a blank line", Header + "\r\n" + good,
         "Zeile 2: eine leere Zeile, wo die erste Durchfahrt stehen sollte"},
        {"a blank line between two passages", Header + good + "\r\n\r\n" + good,
         "Zeile 3: eine leere Zeile zwischen zwei Durchfahrten"},
        {"the first bad line, not a worse one after it", Header + badCar + "x,\"never closed\r\n",
         "Zeile 2: Auto '9'"},
        {"the line after a name with a line break", Header + row(2, "a\nb", 1, {}, 0, {}) + "x\r\n",
         "Zeile 4: 1 Felder statt 7"},
        {"a stray quote", Header + "2026-12-15T20:00:00.000,1,An\"n,1,,0,\r\n",
         "Zeile 2: ein Anführungszeichen in einem Feld ohne Anführungszeichen"},
        {"a line longer than any record writes",
         Header + "2026-12-15T20:00:00.000,1," + std::string(MaxRecordRowBytes, 'a') + ",1,,0,\r\n",
         "Zeile 2: länger als 1024 KiB"},
    };
    for (const Case& c : cases) {
        const std::string error = refusal(c.text);
        // rfind with position 0 looks for the text at the very start and nowhere else, so a result
        // of 0 means "starts with". The later tests compare messages in the same way.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.what << ": " << error;
    }
    EXPECT_EQ(raceOf(Header).rows.size(), 0u) << "a race without passages is a record";
    EXPECT_EQ(raceOf("\xef\xbb\xbf" + Header + good + "\r\n").rows.size(), 1u)
        << "a byte-order mark and a blank last line, as a spreadsheet may save it";
    // 65536 blank lines at the end are still accepted. The limit is 1048576, which the test with
    // endless input below goes beyond.
    EXPECT_EQ(raceOf(Header + row(7, "Lena Köhler", 1, {}, 0, {}) +
                     std::string(std::size_t(1) << 16, '\n'))
                  .driverOf(7),
              "Lena Köhler");
}

TEST(ReadingRaceRecord, StopsAtTheFirstLinesOfAnEndlessInputThatIsNoRecord) {
    struct Case {
        const char* what;
        std::string prefix;
        std::string filler;
        const char* error;
    };
    const Case cases[] = {
        {"blank lines", "", "\n", "Zeile 1: die Kopfzeile ist nicht"},
        {"one endless line", "", "x", "Zeile 1: die Kopfzeile ist nicht"},
        {"an endless quoted field after the header", Header + "\"", "x",
         "Zeile 2: länger als 1024 KiB"},
        {"lines of another file after the header", Header, "a,b\n", "Zeile 2: 2 Felder statt 7"},
        {"blank lines after the header", Header, "\n", "Zeile 2: eine leere Zeile"},
        {"blank lines after a passage", Header + row(1, "Ann", 1000, {}, 0, {}), "\n",
         "Zeile 1048579: mehr als 1048576 leere Zeilen am Ende"},
    };
    for (const Case& c : cases) {
        // The stream only borrows the buffer, so the buffer is declared first and outlives it. A
        // new one for each case starts the count at zero.
        EndlessText text(c.prefix, c.filler);
        std::istream in(&text);
        auto parsed = readRaceRecord(in);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.what;
        EXPECT_EQ(std::get<std::string>(parsed).rfind(c.error, 0), 0u)
            << c.what << ": " << std::get<std::string>(parsed);
        // One row of the largest size may be read before the reader gives up. The 64 KiB on top
        // leave room for the header, the first passage and what is read ahead, and are still far
        // below the 256 MiB at which EndlessText would end by itself.
        EXPECT_LT(text.taken(), MaxRecordRowBytes + (64 << 10)) << c.what;
    }
}

TEST(ReadingRaceRecord, FieldsInMessagesAreEscapedAndCut) {
    struct Case {
        const char* what;
        std::string field;
        std::string shown; // in the message, between the quotes and after
    };
    const Case cases[] = {
        {"a terminal's title command", "\x1b]0;owned\x07", "'\\e]0;owned\\x07'"},
        {"line ends and a tab", "a\r\nb\tc", "'a\\r\\nb\\tc'"},
        {"DEL and a C1 control in UTF-8", "a\x7f\xc2\x9b", "'a\\x7F\\u009B'"},
        {"a byte that is no UTF-8", "a\x9b[2J", "'a\\x9B[2J'"},
        {"a right-to-left override",
         "\xe2\x80\xae"
         "nnA",
         "'\\u202EnnA'"},
        {"umlauts stay", "Köhler", "'Köhler'"},
        {"a long field", std::string(50000, 'x'),
         std::string("'").append(40, 'x').append("…' (50000 Bytes)")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fieldInMessage(c.field), c.shown) << c.what;
        // The same field as the time of a row: the message names it so.
        const std::string quoted = "\"" + c.field + "\"";
        // The quotes are needed because some of the fields hold line ends, which would otherwise
        // break the row in two. None of the fields holds a quote itself, which would have to be
        // doubled here.
        const std::string error = refusal(Header + quoted + ",1,Ann,1,,0,\r\n");
        EXPECT_NE(error.find("Zeit " + c.shown + " hat nicht"), std::string::npos)
            << c.what << ": " << error;
        EXPECT_FALSE(hasControlCharacters(error)) << c.what;
        // The limit is on the whole message in bytes, so the field of 50000 bytes shows that the
        // message does not grow with its input.
        EXPECT_LT(error.size(), 200u) << c.what;
    }
}

// The marks and controls of bidirectional text turn what follows them around
// on a terminal; their neighbours are ordinary characters and stay.
TEST(ReadingRaceRecord, BidirectionalControlsAreWrittenOut) {
    // Encodes in two or three bytes, which is enough for the characters here but not for those
    // below U+0080 or above U+FFFF. U+061C becomes D8 9C, since 0x61C >> 6 is 0x18, and U+202E
    // becomes E2 80 AE.
    const auto utf8 = [](char32_t c) {
        std::string text;
        if (c < 0x800) {
            text += char(0xC0 | (c >> 6));
        } else {
            text += char(0xE0 | (c >> 12));
            text += char(0x80 | ((c >> 6) & 0x3F));
        }
        return text += char(0x80 | (c & 0x3F));
    };
    for (const char32_t c : {0x061C, 0x200E, 0x200F, 0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066,
                             0x2067, 0x2068, 0x2069}) {
        // The backslash, the u and four digits are 6 characters and the closing zero makes 7, so 8
        // bytes are enough for code points of four digits.
        char expected[8];
        std::snprintf(expected, sizeof expected, "\\u%04X", unsigned(c));
        const std::string text = std::string("a").append(utf8(c)).append("b");
        EXPECT_EQ(escapedControls(text), std::string("a").append(expected).append("b"))
            << std::hex << unsigned(c);
    }
    // The characters just outside each range that is escaped: 061B and 061D around 061C, 200D and
    // 2010 around 200E to 200F, 2029 and 202F around 202A to 202E, 2065 and 206A around 2066 to
    // 2069. A range one too wide on either side fails here.
    for (const char32_t c : {0x061B, 0x061D, 0x200D, 0x2010, 0x2029, 0x202F, 0x2065, 0x206A}) {
        const std::string text = std::string("a").append(utf8(c)).append("b");
        EXPECT_EQ(escapedControls(text), text) << std::hex << unsigned(c);
    }
}

TEST(Standings, ByLapsThenWhoCompletedTheLapFirst) {
    const std::vector<CarStanding> results = standings(raceOf(shortRace()));
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].car, 1);
    EXPECT_EQ(results[0].driver, "Smith, Ann");
    EXPECT_EQ(results[0].laps, 3);
    EXPECT_EQ(results[0].bestLap, 5500);
    // Totals run from the first passage of the whole race and not from a car's own first crossing.
    // That makes them agree with the gaps: 19000 for car 2 less 17500 for car 1 is the 1500
    // checked below.
    EXPECT_EQ(results[0].totalTime, 17500);
    // The first lap is left out of the average, and of the best lap as well, so the two laps that
    // remain give 5750 ms.
    EXPECT_DOUBLE_EQ(*results[0].averageLap, (5500 + 6000) / 2.0) << "laps 2 and 3";
    EXPECT_EQ(results[1].car, 2) << "same laps, over the line later";
    ASSERT_TRUE(results[1].gap);
    EXPECT_EQ(results[1].gap->milliseconds, 1500);
    EXPECT_EQ(results[2].car, 5);
    ASSERT_TRUE(results[2].gap);
    // Cars on different laps are told apart in laps and not in seconds: 3 laps less 1 is 2.
    EXPECT_EQ(results[2].gap->laps, 2);
    // Car 5 has completed only its first lap, which does not count as a best lap.
    EXPECT_EQ(results[2].bestLap, std::nullopt);
    EXPECT_EQ(resultsTable(results),
              "Platz  Auto  Fahrer      Runden    Abstand  Beste Runde [s]  Schnitt [s]  "
              "Gesamtzeit [s]\n"
              "    1     1  Smith, Ann       3          -            5.500        5.750  "
              "        17.500\n"
              "    2     2  Bea              3     +1.500            6.000        6.000  "
              "        19.000\n"
              "    3     5  -                1  +2 Runden                -            -  "
              "        14.000\n")
        << "totals from the race's start, as the board's gaps";
}

TEST(Standings, OnEqualLapsTheCarThatCompletedItsLastLapFirstLeads) {
    struct Case {
        const char* what;
        std::string rows;
        int first;
        int second;
        std::int32_t gapMs;
    };
    const Case cases[] = {
        // From its own first crossing car 2 needs less time for three laps.
        {"car 2 crossed the line first 2 s after car 1, car 1 completed the third lap first",
         row(1, "Ann", 1000, {}, 0, {}) + row(2, "Bea", 3000, {}, 0, {}) +
             row(1, "Ann", 7000, 6000, 1, {}) + row(2, "Bea", 8500, 5500, 1, {}) +
             row(1, "Ann", 13000, 6000, 2, 6000) + row(2, "Bea", 14000, 5500, 2, 5500) +
             row(1, "Ann", 19000, 6000, 3, 6000) + row(2, "Bea", 19500, 5500, 3, 5500),
         1, 2, 500},
        {"across the wrap of the unit's clock: car 1 completes its lap after it, car 2 before",
         row(1, "", 2147478000, {}, 0, {}) + row(2, "", 2147471000, {}, 0, {}) +
             row(2, "", 2147477000, 6000, 1, {}) + row(1, "", -2147483296, 6000, 1, {}),
         2, 1, 7000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<CarStanding> results = standings(raceOf(Header + c.rows));
        // Not an ASSERT, which would leave the test: a wrong number of cars fails this case and
        // the others still run.
        if (results.size() != 2u) {
            ADD_FAILURE() << results.size() << " cars placed";
            continue;
        }
        EXPECT_EQ(results[0].car, c.first);
        EXPECT_EQ(results[1].car, c.second);
        // A missing gap becomes -1, which is no expected value, so it fails without an empty
        // optional being read.
        EXPECT_EQ(results[1].gap ? results[1].gap->milliseconds : -1, c.gapMs);
        for (const CarStanding& r : results)
            EXPECT_GE(r.totalTime.value_or(0), 0) << "car " << r.car << ": no total below zero";
    }
}

TEST(Standings, BestAndAverageOverTheLapsThatCount) {
    struct Case {
        const char* what;
        std::string rows; // of car 3
        std::optional<std::int32_t> best;
        std::optional<double> average;
        std::optional<std::int64_t> total;
        const char* line; // the end of the car's line in the table, blanks squeezed
    };
    // The first lap and laps of 0 ms or less are left out. In the power cut case the laps are
    // 6000, 6000, 0, -11900 and 6500, so 6000 and 6500 count and the average is 6250. There is no
    // total, since the clock fell from 12000 to 100, and the table shows "?". In the last case
    // best_lap_ms says 5000 but 6000 is expected: the best lap comes from the laps in the rows.
    const Case cases[] = {
        {"a single passage", row(3, "Cem", 1000, {}, 0, {}), {}, {}, {}, "- - -"},
        {"a telegram read twice (a lap of 0 ms): the clock stood, it did not go back",
         row(3, "Cem", 0, {}, 0, {}) + row(3, "Cem", 6000, 6000, 1, {}) +
             row(3, "Cem", 12000, 6000, 2, 6000) + row(3, "Cem", 12000, 0, 3, 6000) +
             row(3, "Cem", 18000, 6000, 4, 6000),
         6000, 6000.0, 18000, "6.000 6.000 18.000"},
        {"a short first lap from a standing start",
         row(3, "Cem", 0, {}, 0, {}) + row(3, "Cem", 2000, 2000, 1, {}) +
             row(3, "Cem", 8000, 6000, 2, 6000) + row(3, "Cem", 13000, 5000, 3, 5000),
         5000, 5500.0, 13000, "5.000 5.500 13.000"},
        {"a telegram read twice (a lap of 0 ms) and a lap across a power cut: no total",
         row(3, "Cem", 0, {}, 0, {}) + row(3, "Cem", 6000, 6000, 1, {}) +
             row(3, "Cem", 12000, 6000, 2, 6000) + row(3, "Cem", 12000, 0, 3, 6000) +
             row(3, "Cem", 100, -11900, 4, 6000) + row(3, "Cem", 6600, 6500, 5, 6000),
         6000,
         6250.0,
         {},
         "6.000 6.250 ?"},
        {"lines missing from the record, the clock wrapping on the way",
         row(3, "Cem", 2147480000, {}, 0, {}) + row(3, "Cem", -2147480296, 6000, 3, 5000) +
             row(3, "Cem", -2147474296, 6000, 4, 5000),
         6000, 6000.0, 13000, "6.000 6.000 13.000"},
    };
    for (const Case& c : cases) {
        const std::vector<CarStanding> results = standings(raceOf(Header + c.rows));
        ASSERT_EQ(results.size(), 1u) << c.what;
        EXPECT_EQ(results[0].bestLap, c.best) << c.what;
        EXPECT_EQ(results[0].averageLap, c.average) << c.what;
        EXPECT_EQ(results[0].totalTime, c.total) << c.what;
        // Both values are taken over the same laps, so an average below the best would mean that
        // they count different ones.
        if (results[0].bestLap && results[0].averageLap) {
            EXPECT_GE(*results[0].averageLap, *results[0].bestLap) << c.what;
        }
        const std::string table = resultsTable(results);
        // Skips the heading line, then squeezes each run of blanks to one and trims the ends, so
        // the expected text does not depend on the width of the columns.
        const std::string line =
            QString::fromStdString(table.substr(table.find('\n') + 1)).simplified().toStdString();
        EXPECT_TRUE(line.ends_with(c.line)) << c.what << ":\n" << table;
    }
}

TEST(Standings, DriversName) {
    struct Case {
        const char* what;
        std::vector<std::string> names; // of car 1's passages, in order
        std::string driver;
        const char* shown; // in the table
    };
    // The last name that is not empty is the driver's. In the standings it stays byte for byte as
    // recorded, and only the table escapes it. Some literals are split because a hex escape takes
    // every hex digit that follows: "\x07Ann" in one piece would read the A as part of the number.
    const Case cases[] = {
        {"cleared late in the race", {"Ann", "Ann", "Ann", ""}, "Ann", "  Ann  "},
        {"changed during the race", {"Ann", "Bea"}, "Bea", "  Bea  "},
        {"never given", {"", ""}, "", "  -  "},
        {"with a terminal's escape",
         {"\x1b[2J\x1b]0;x\x07"
          "Ann"},
         "\x1b[2J\x1b]0;x\x07"
         "Ann",
         "  \\e[2J\\e]0;x\\x07Ann  "},
        {"with a line break", {"Ann\r\nBea"}, "Ann\r\nBea", "  Ann\\r\\nBea  "},
        {"with a right-to-left override",
         {"\xe2\x80\xae"
          "nnA"},
         "\xe2\x80\xae"
         "nnA",
         "  \\u202EnnA  "},
    };
    for (const Case& c : cases) {
        std::string text = Header;
        // Passage i is at i times 6000 ms with i laps, and the first has no lap time, so apart
        // from the names the record is an ordinary one.
        for (std::size_t i = 0; i < c.names.size(); ++i)
            text += row(1, c.names[i], std::int32_t(i) * 6000,
                        i ? std::optional<std::int32_t>(6000) : std::nullopt, std::int32_t(i), {});
        const std::vector<CarStanding> results = standings(raceOf(text));
        ASSERT_EQ(results.size(), 1u) << c.what;
        EXPECT_EQ(results[0].driver, c.driver) << c.what;
        const std::string table = resultsTable(results);
        EXPECT_NE(table.find(c.shown), std::string::npos) << c.what << ":\n" << table;
        // A table of one car has two line ends, one after the heading and one at the close. Both
        // are taken out here, so a control character that is found can only come from the name.
        EXPECT_FALSE(
            hasControlCharacters(table.substr(0, table.size() - 1).erase(table.find('\n'), 1)))
            << c.what;
    }
}

TEST(Classification, FinishedByLapsThenWhoCrossedFirstThenTheOthersAsTheyStand) {
    const RaceData race = raceOf(finishedRace());
    // Set from the header with the eighth column. A record without that column has it false.
    EXPECT_TRUE(race.places);
    const std::vector<Classified> classified = classification(race);
    ASSERT_EQ(classified.size(), 4u);
    // Cleo's total of 15800 - 1000 = 14.800 is less than Bea's 15.500, but she has a lap less and
    // so comes third, whatever place her row carries. Ann's best lap is 4.500 and not the 3.500
    // she drove after her finish. The literals with the ü are split because the c after it would
    // be read as one more hex digit.
    EXPECT_EQ(classificationTable(classified),
              "Platz  Fahrer  Runden  Gesamtzeit [s]      R\xc3\xbc"
              "ckstand  Beste Runde [s]\n"
              "    1  Ann          3          14.500              -            4.500\n"
              "    2  Bea          3          15.500         +1.000            4.900\n"
              "    3  Cleo         2          14.800       +1 Runde            7.500\n"
              "    4  Dora         0               -  nicht im Ziel                -\n")
        << "Ann's lap after the finish counts for nothing";
    // Dora never completed a lap, so she is listed last without a total, and her gap column says
    // that she did not finish.
    EXPECT_FALSE(classified[3].finished);
}

// The same race as the record writes it now: Cleo's finish carries no place
// while Bea still drives on Ann's lap, her place follows on a line of its
// own; Ann's lap after her finish is marked so.
std::string finishedRaceWithPlaceLines() {
    // Taken as a RecordedPassage and not from `placed`, because the mark has to be set before the
    // line is written. Its best lap stays at 4500, though the lap itself took 3500.
    timing::RecordedPassage after = passage(1, "Ann", 19000, 3500, 4, 4500);
    after.afterFinish = true;
    const timing::LocalTime at{2026, 12, 15, 20, 0, 30, 0};
    return PlacedHeader + placed(1, "Ann", 1000, {}, 0, {}) + placed(2, "Bea", 1200, {}, 0, {}) +
           placed(3, "Cleo", 1300, {}, 0, {}) + placed(4, "Dora", 1400, {}, 0, {}) +
           placed(1, "Ann", 6000, 5000, 1, {}) + placed(2, "Bea", 6400, 5200, 1, {}) +
           placed(3, "Cleo", 8300, 7000, 1, {}) + placed(1, "Ann", 11000, 5000, 2, 5000) +
           placed(2, "Bea", 11600, 5200, 2, 5200) + placed(1, "Ann", 15500, 4500, 3, 4500, 1) +
           placed(3, "Cleo", 15800, 7500, 2, 7500) + timing::recordLine(after, true) +
           placed(2, "Bea", 16500, 4900, 3, 4900, 2) + timing::placeLine(at, 3, "Cleo", 3);
}

TEST(Classification, PlacesOnLinesOfTheirOwnAndLapsAfterTheFinish) {
    const std::string text = finishedRaceWithPlaceLines();
    // For a lap after the finish the place column holds these words instead of a number.
    EXPECT_NE(text.find(",1,Ann,19000,3500,4,4500,nach dem Ziel\r\n"), std::string::npos);
    // A place line has its time, the car, the driver and the place, and the four columns between
    // them are empty.
    EXPECT_NE(text.find(",3,Cleo,,,,,3\r\n"), std::string::npos);
    const RaceData race = raceOf(text);
    // Indexed by car number less one, so 2 is Cleo in car 3.
    EXPECT_EQ(race.finalPlaces[2], 3);
    EXPECT_EQ(classificationTable(classification(race)),
              classificationTable(classification(raceOf(finishedRace()))))
        << "the report reads the race as from the older file";
    const std::vector<CarStanding> results = standings(race);
    // Looked up by car, since the standings are sorted and their order is not the point here.
    const auto ann = std::find_if(results.begin(), results.end(),
                                  [](const CarStanding& r) { return r.car == 1; });
    ASSERT_NE(ann, results.end());
    EXPECT_EQ(ann->bestLap, 4500) << "the lap after the finish is no best lap of the race";
    EXPECT_EQ(ann->laps, 3);
    const RaceData older = raceOf(finishedRace());
    // Without the words in the place column the mark is worked out on reading: a passage of a car
    // that already has its place is a lap after its finish.
    EXPECT_TRUE(older.rows.back().afterFinish) << "an older file: Ann's lap after her place";

    const std::string passage1 = placed(1, "Ann", 1000, {}, 0, {});
    struct Case {
        const char* what;
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {"a place line without a car",
         PlacedHeader + passage1 + "2026-12-15T20:00:30.000,,,,,,,3\r\n",
         "Zeile 3: Auto '' ist keine Zahl von 1 bis 8"},
        {"a place line with car 9",
         PlacedHeader + passage1 + "2026-12-15T20:00:30.000,9,X,,,,,3\r\n",
         "Zeile 3: Auto '9' ist keine Zahl von 1 bis 8"},
        {"a place line with place 9",
         PlacedHeader + passage1 + "2026-12-15T20:00:30.000,1,Ann,,,,,9\r\n",
         "Zeile 3: place '9' ist keine Zahl von 1 bis 8"},
        {"a place line without its time", PlacedHeader + passage1 + ",1,Ann,,,,,1\r\n",
         "Zeile 3: Zeit '' hat nicht die Form JJJJ-MM-TTThh:mm:ss.mmm"},
        {"a line with laps but no unit time is no place line",
         PlacedHeader + passage1 + "2026-12-15T20:00:30.000,1,Ann,,,3,,1\r\n",
         "Zeile 3: unit_ms '' ist keine ganze Zahl von Millisekunden"},
    };
    for (const Case& c : cases) {
        const auto read = parseRaceRecord(c.text);
        ASSERT_TRUE(std::holds_alternative<std::string>(read)) << c.what;
        // The whole message is compared here and not only its start.
        EXPECT_EQ(std::get<std::string>(read), c.error) << c.what;
    }
}

TEST(Classification, OlderFilesAndBadPlaces) {
    EXPECT_FALSE(raceOf(shortRace()).places) << "a file without the column reads as before";
    struct Case {
        const char* what;
        std::string text;
        const char* error;
    };
    // The header decides how many fields a row needs: under the place column a row of 7 is one
    // short, and without that column an eighth field is one too many. A place runs from 1 to 8, so
    // 0 is refused like a word.
    const Case cases[] = {
        {"a place that is no place", PlacedHeader + "2026-12-15T20:00:00.000,1,Ann,1000,,0,,x\r\n",
         "Zeile 2: place 'x' ist keine Zahl von 1 bis 8"},
        {"place 0", PlacedHeader + "2026-12-15T20:00:00.000,1,Ann,1000,,0,,0\r\n",
         "Zeile 2: place '0' ist keine Zahl von 1 bis 8"},
        {"a row without the place", PlacedHeader + "2026-12-15T20:00:00.000,1,Ann,1000,,0,\r\n",
         "Zeile 2: 7 Felder statt 8"},
        {"a place in a file without the column",
         Header + "2026-12-15T20:00:00.000,1,Ann,1000,,0,,1\r\n", "Zeile 2: mehr als 7 Felder"},
        {"another eighth column", "time,car,driver,unit_ms,lap_ms,laps,best_lap_ms,note\r\n",
         "Zeile 1: die Kopfzeile ist nicht"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal(c.text).rfind(c.error, 0), 0u) << c.what << ": " << refusal(c.text);
}

// A race broken off before its winner: Ann leads by a lap, Bea and Cleo
// are on the same lap, 1.2 s apart, when the reset comes.
std::string brokenOffRace() {
    // The line of the break is written last and carries only its time and its mark. Nobody in this
    // race has a place.
    return PlacedHeader + placed(1, "Ann", 1000, {}, 0, {}) + placed(2, "Bea", 1200, {}, 0, {}) +
           placed(3, "Cleo", 1300, {}, 0, {}) + placed(1, "Ann", 6000, 5000, 1, {}) +
           placed(2, "Bea", 6400, 5200, 1, {}) + placed(3, "Cleo", 7600, 6300, 1, {}) +
           placed(1, "Ann", 11000, 5000, 2, 5000) +
           timing::abortedLine({2026, 12, 15, 20, 14, 2, 517});
}

TEST(Classification, ARaceBrokenOffSaysSoAndShowsTheGapsAsTheyStood) {
    const RaceData race = raceOf(brokenOffRace());
    // Kept as written in the record, with the milliseconds; the report's first line shows the time
    // of day to the second.
    EXPECT_EQ(race.abortedAt, "2026-12-15T20:14:02.517");
    EXPECT_EQ(race.rows.size(), 7u) << "the mark is no passage";
    // Gaps are to the leader and not to the car in front. Bea and Cleo are both a lap behind Ann,
    // so both show +1 Runde although 1.2 s lie between them. Their only lap is their first, so
    // neither has a best lap.
    EXPECT_EQ(reportText(race),
              "Rennen abgebrochen um 20:14:02\n"
              "\n"
              "Platz  Fahrer  Runden  Gesamtzeit [s]  R\xc3\xbc"
              "ckstand  Beste Runde [s]\n"
              "    1  Ann          2          10.000          -            5.000\n"
              "    2  Bea          1           5.400   +1 Runde                -\n"
              "    3  Cleo         1           6.600   +1 Runde                -\n");
    EXPECT_TRUE(
        chartTitle("2026-12-15_20-00-00.csv", race).endsWith(QStringLiteral(", abgebrochen")));
    const RaceData ended = raceOf(finishedRace());
    EXPECT_EQ(ended.abortedAt, "");
    EXPECT_EQ(reportText(ended).rfind("Platz", 0), 0u)
        << "a race that ended says nothing of a break";
    EXPECT_FALSE(
        chartTitle("2026-12-15_20-00-00.csv", ended).contains(QStringLiteral("abgebrochen")));

    // The same lap: the gap in seconds, as the board shows it.
    const std::string sameLap =
        PlacedHeader + placed(2, "Bea", 1200, {}, 0, {}) + placed(3, "Cleo", 1300, {}, 0, {}) +
        placed(2, "Bea", 6400, 5200, 1, {}) + placed(3, "Cleo", 7600, 6300, 1, {}) +
        timing::abortedLine({2026, 12, 15, 20, 14, 2, 517}) + "\r\n\r\n";
    // Without Ann the race starts with Bea's crossing at 1200, so Cleo's total is 7600 - 1200 =
    // 6400 and her gap 7600 - 6400 = 1200. The blank lines after the break are accepted, as they
    // are after a last passage.
    const std::string table = reportText(raceOf(sameLap));
    EXPECT_NE(
        QString::fromStdString(table).simplified().toStdString().find("2 Cleo 1 6.400 +1.200 -"),
        std::string::npos)
        << table;
}

TEST(Classification, TheBreakIsTheLastLineOfItsFile) {
    const std::string mark = timing::abortedLine({2026, 12, 15, 20, 14, 2, 517});
    // Within this test the name stands for this text and hides the helper function `passage`.
    const std::string passage = placed(1, "Ann", 1000, {}, 0, {});
    struct Case {
        const char* what;
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {"a passage after it", PlacedHeader + passage + mark + passage,
         "Zeile 4: eine Zeile nach dem Abbruch des Rennens"},
        {"a second break", PlacedHeader + passage + mark + mark,
         "Zeile 4: eine Zeile nach dem Abbruch des Rennens"},
        {"with a car", PlacedHeader + passage + "2026-12-15T20:14:02.517,1,,,,,,abgebrochen\r\n",
         "Zeile 3: car '1' in der Zeile des Abbruchs"},
        {"with a lap count",
         PlacedHeader + passage + "2026-12-15T20:14:02.517,,,,,3,,abgebrochen\r\n",
         "Zeile 3: laps '3' in der Zeile des Abbruchs"},
        {"with a best lap",
         PlacedHeader + passage + "2026-12-15T20:14:02.517,,,,,,5000,abgebrochen\r\n",
         "Zeile 3: best_lap_ms '5000' in der Zeile des Abbruchs"},
        {"without its time", PlacedHeader + passage + ",,,,,,,abgebrochen\r\n",
         "Zeile 3: Zeit '' hat nicht die Form"},
        {"in a practice file, which has no place",
         Header + row(1, "Ann", 1000, {}, 0, {}) + "2026-12-15T20:14:02.517,,,,,,abgebrochen\r\n",
         "Zeile 3: Auto '' ist keine Zahl von 1 bis 8"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal(c.text).rfind(c.error, 0), 0u) << c.what << ": " << refusal(c.text);
    EXPECT_EQ(raceOf(PlacedHeader + mark + "\r\n").abortedAt, "2026-12-15T20:14:02.517")
        << "broken off before the first passage, a blank line after it as a spreadsheet saves it";
}

// The unit switched off and on during the finish: Ann finishes three laps
// at 19000; Ben's clock then starts again, he passes at 100 (no lap, not
// recorded) and at 3200, which the live race took for a finish before
// Ann's.
TEST(Classification, TheClockGoingBackDuringTheFinishMakesNoSecondWinner) {
    const std::string start =
        PlacedHeader + placed(1, "Ann", 1000, {}, 0, {}) + placed(2, "Ben", 1500, {}, 0, {}) +
        placed(1, "Ann", 7000, 6000, 1, {}) + placed(2, "Ben", 8000, 6500, 1, {}) +
        placed(1, "Ann", 13000, 6000, 2, 6000) + placed(2, "Ben", 14500, 6500, 2, 6500) +
        placed(1, "Ann", 19000, 6000, 3, 6000, 1);
    struct Case {
        const char* what;
        std::string text;
        const char* benTotal; // Ben's line, from his total on, blanks squeezed
        const char* note;
    };
    // In the first case Ben's finishing lap of 3100 counts as his best. In the second his finish
    // is the row with -14400 ms, which gives no best lap, and his row with 3100 comes after the
    // finish, so 6500 remains. The note names the first time that went back, 3.200 or 0.100, and
    // the time before it, 14.500.
    const Case cases[] = {
        {"the passage at 100 not recorded, as the poll cycle drops it",
         start + placed(2, "Ben", 3200, 3100, 3, 6500, 1), "3 ? ? 3.100",
         "? Die Uhr der Zentrale läuft zurück (Auto 2: 3.200 s nach 14.500 s, war die Zentrale "
         "aus?): ab dort keine Gesamtzeit und kein Abstand in Sekunden.\n"},
        {"recorded with its lap below zero, as older records have it",
         start + placed(2, "Ben", 100, -14400, 3, 6500, 1) + placed(2, "Ben", 3200, 3100, 4, 3100),
         "3 ? ? 6.500",
         "? Die Uhr der Zentrale läuft zurück (Auto 2: 0.100 s nach 14.500 s, war die Zentrale "
         "aus?): ab dort keine Gesamtzeit und kein Abstand in Sekunden.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RaceData race = raceOf(c.text);
        const std::vector<Classified> classified = classification(race);
        ASSERT_EQ(classified.size(), 2u);
        EXPECT_EQ(classified[0].car, 1) << "the first to finish stays the winner";
        // Ann finished before the clock went back, so her total of 19000 - 1000 is still known.
        EXPECT_EQ(classified[0].totalTime, 18000);
        EXPECT_EQ(classified[1].car, 2);
        EXPECT_TRUE(classified[1].finished);
        EXPECT_EQ(classified[1].totalTime, std::nullopt) << "no total across the break";
        EXPECT_TRUE(classified[1].timeUnknown);
        EXPECT_TRUE(classified[1].gapUnknown);
        const std::string text = reportText(race);
        const std::string lines = QString::fromStdString(text).simplified().toStdString();
        EXPECT_NE(lines.find("1 Ann 3 18.000 - 6.000 2 Ben " + std::string(c.benTotal)),
                  std::string::npos)
            << text;
        EXPECT_TRUE(text.ends_with("\n" + std::string(c.note))) << text;
        // A blank, a minus and a digit would be a negative time. The lone "-" of an empty column
        // has no digit after it and does not match.
        EXPECT_FALSE(
            QString::fromStdString(text).contains(QRegularExpression(QStringLiteral(" -\\d"))))
            << "no time below zero:\n"
            << text;
        const std::optional<ClockBreak> at = clockBreakOf(race);
        ASSERT_TRUE(at);
        // Counted from zero: `start` holds seven passages, 0 to 6, so this is the first row after
        // it in both cases.
        EXPECT_EQ(at->row, 7u);
    }
    EXPECT_EQ(reportText(raceOf(start)).find("Uhr"), std::string::npos) << "no break, no note";

    // Cleo's passage shows the break first; Ben's finish after it looks
    // plausible on the unit's clock, Cleo's a lap down tells its laps.
    const std::string later =
        start + placed(3, "Cleo", 1700, {}, 0, {}) + placed(3, "Cleo", 16000, 14300, 1, {}) +
        placed(3, "Cleo", 100, 2000, 2, 2000) + placed(2, "Ben", 20500, 6000, 3, 6000, 2) +
        placed(3, "Cleo", 4000, 3900, 2, 2000, 3);
    // Cleo falls from 16000 to 100, so everything after that row is on the new clock. Ben's 20500
    // lies exactly one lap of 6000 after his 14500 and would pass as a good time if only his own
    // rows were looked at. The gap in seconds to Ann is therefore unknown, while Cleo's lap behind
    // needs no clock.
    const std::vector<Classified> behind = classification(raceOf(later));
    ASSERT_EQ(behind.size(), 3u);
    EXPECT_EQ(behind[1].car, 2);
    EXPECT_TRUE(behind[1].gapUnknown) << "Ben's finish is on the other clock";
    EXPECT_TRUE(behind[1].timeUnknown);
    EXPECT_EQ(behind[2].car, 3);
    EXPECT_FALSE(behind[2].gapUnknown) << "laps behind are laps on any clock";
    EXPECT_EQ(timing::fixedGapText(behind[2].gap, "."), "+1 Runde");
}

TEST(Classification, AFinishTheUnitsTimesPutBeforeTheWinnersStaysBehindIt) {
    // Ben's finish arrives after Ann's, though the unit stamped it 0.5 s
    // earlier; his own passages run forward.
    const std::string text =
        PlacedHeader + placed(1, "Ann", 1000, {}, 0, {}) + placed(2, "Ben", 1500, {}, 0, {}) +
        placed(1, "Ann", 10000, 9000, 1, {}) + placed(2, "Ben", 10500, 9000, 1, {}) +
        placed(1, "Ann", 19000, 9000, 2, 9000, 1) + placed(2, "Ben", 18500, 8000, 2, 8000, 1);
    const RaceData race = raceOf(text);
    const std::vector<Classified> classified = classification(race);
    ASSERT_EQ(classified.size(), 2u);
    EXPECT_EQ(classified[0].car, 1);
    EXPECT_EQ(classified[1].car, 2);
    // 18500 less the race's start at 1000. Ann's total is 18000, so Ben's gap would come out as
    // -500. It is marked as unknown, and the order stays.
    EXPECT_EQ(classified[1].totalTime, 17500) << "on the race's clock";
    EXPECT_TRUE(classified[1].gapUnknown) << "no gap below zero";
    // In the order of the file the time goes from 19000 back to 18500, but Ben's own passages are
    // 1500, 10500 and 18500. A break is a car's own time running back, not the difference between
    // two cars.
    EXPECT_EQ(clockBreakOf(race), std::nullopt);
}

TEST(Standings, NoGapInSecondsAcrossTheClockGoingBack) {
    // Practice: the unit is switched off and on after Ann's second lap; Ben
    // completes his on the new clock.
    const std::string text =
        Header + row(1, "Ann", 1000, {}, 0, {}) + row(2, "Ben", 1500, {}, 0, {}) +
        row(1, "Ann", 8000, 7000, 1, {}) + row(2, "Ben", 8800, 7300, 1, {}) +
        row(1, "Ann", 15000, 7000, 2, 7000) + row(2, "Ben", 2000, 1900, 2, 1900);
    const RaceData race = raceOf(text);
    const std::vector<CarStanding> results = standings(race);
    ASSERT_EQ(results.size(), 2u);
    for (const CarStanding& r : results) {
        SCOPED_TRACE("car " + std::to_string(r.car));
        // Both cars have two laps. Ann's times lie before the break and stay known; Ben's last
        // one, 2000 after 8800, does not.
        EXPECT_EQ(r.timeUnknown, r.car == 2);
        EXPECT_EQ(r.gapUnknown, r.gap.has_value()) << "the leader has no gap";
    }
    EXPECT_NE(reportText(race).find("\n? Die Uhr der Zentrale läuft zurück (Auto 2: 2.000 s nach "
                                    "8.800 s"),
              std::string::npos)
        << reportText(race);
}

TEST(Classification, TimesAndOrderAcrossTheWrapOfTheUnitsClock) {
    // The unit's clock wraps at 2^31 ms: Ann finishes just before the wrap,
    // Ben on the same lap 1.296 s later, just after it; Cleo a lap down
    // before both.
    const std::string text =
        PlacedHeader + placed(1, "Ann", 2147470000, {}, 0, {}) +
        placed(2, "Ben", 2147471000, {}, 0, {}) + placed(3, "Cleo", 2147471500, {}, 0, {}) +
        placed(1, "Ann", 2147476500, 6500, 1, {}) + placed(2, "Ben", 2147477800, 6800, 1, {}) +
        placed(1, "Ann", 2147483000, 6500, 2, 6500, 1) +
        placed(3, "Cleo", 2147483200, 11700, 1, {}, 2) +
        placed(2, "Ben", -2147483000, 6496, 2, 6496, 2);
    // Ben finishes at 2147477800 + 6496, which passes 2^31 and is recorded as -2147483000.
    // Measured across the wrap his total is 14296 and his gap 1296. Cleo crossed before him and
    // has place 2 in the record, but with a lap less she comes third.
    const std::vector<Classified> classified = classification(raceOf(text));
    ASSERT_EQ(classified.size(), 3u);
    EXPECT_EQ(classified[0].car, 1);
    EXPECT_EQ(classified[0].totalTime, 13000);
    EXPECT_EQ(classified[1].car, 2) << "on Ann's lap, over the line after the wrap";
    EXPECT_EQ(classified[1].totalTime, 14296);
    ASSERT_TRUE(classified[1].gap);
    EXPECT_EQ(classified[1].gap->milliseconds, 1296);
    EXPECT_FALSE(classified[1].gapUnknown);
    EXPECT_EQ(classified[2].car, 3);
    EXPECT_EQ(classified[2].totalTime, 13200);
    // The recorded number drops from 2147477800 to -2147483000, yet the step across the wrap is
    // 6496 ms forward, so this is no break.
    EXPECT_EQ(clockBreakOf(raceOf(text)), std::nullopt) << "the wrap runs forward";
}

TEST(Classification, EightCarsAndTheEighthPlace) {
    // A one-lap race of eight cars, car 8 first over the line, car 1 last.
    std::string text = PlacedHeader;
    // The start order is the reverse of the finish: car 1 crosses first at 1100, which becomes the
    // start of the race, and car 8 last at 1800.
    for (int car = 1; car <= 8; ++car)
        text += placed(car, "Fahrer " + std::to_string(car), 1000 + car * 100, {}, 0, {});
    for (int place = 1; place <= 8; ++place) {
        // Place 1 goes to car 8 and place 8 to car 1. The lap time is the finish less the car's
        // own first crossing: for place 8 that is 9000 - 1100 = 7900, or 6000 + 2000 - 100 in the
        // formula.
        const int car = 9 - place;
        text += placed(car, "Fahrer " + std::to_string(car), 7000 + place * 250,
                       6000 + place * 250 - car * 100, 1, {}, place);
    }
    const std::vector<Classified> classified = classification(raceOf(text));
    ASSERT_EQ(classified.size(), 8u);
    for (int place = 1; place <= 8; ++place) {
        EXPECT_EQ(classified[std::size_t(place - 1)].car, 9 - place) << "place " << place;
        EXPECT_TRUE(classified[std::size_t(place - 1)].finished) << "place " << place;
    }
    EXPECT_EQ(classified[7].totalTime, 9000 - 1100) << "from car 1's first crossing, the start";
    ASSERT_TRUE(classified[7].gap);
    EXPECT_EQ(classified[7].gap->milliseconds, 7 * 250);
}

TEST(Chart, TheFinishIsMarked) {
    const RaceData race = raceOf(finishedRace());
    // The same race is turned into a practice record by cutting the place column out of its text.
    // With the same passages and the same title, a difference between the two images can only come
    // from the places.
    std::string unplaced = finishedRace();
    unplaced.replace(0, PlacedHeader.size(),
                     PlacedHeader.substr(0, PlacedHeader.size() - 8) + "\r\n");
    // Takes exactly one comma from each row without a place. After the erase, `at` stands on the
    // CR, so the search goes on behind the comma of an empty best lap. Starting again from the
    // front would find that comma too and leave the row a field short.
    for (std::size_t at = 0; (at = unplaced.find(",\r\n", at)) != std::string::npos;)
        unplaced.erase(at, 1); // the empty place
    // The rows with a place lose the comma and the digit, two characters. Best laps are not
    // touched, as none of them is the single digit 1 or 2.
    for (const char* finish : {",1\r\n", ",2\r\n"})
        for (std::size_t at = 0; (at = unplaced.find(finish, at)) != std::string::npos;)
            unplaced.erase(at, 2);
    const RaceData practice = raceOf(unplaced);
    ASSERT_FALSE(practice.places);
    // Makes sure that cutting the text left every passage in place before the images are compared.
    ASSERT_EQ(practice.rows.size(), race.rows.size());
    const QImage marked = drawRaceChart(race, standings(race), QStringLiteral("Test race"));
    const QImage plain = drawRaceChart(practice, standings(practice), QStringLiteral("Test race"));
    EXPECT_NE(marked, plain);
}

TEST(Chart, EachCarInItsColourOnAWhiteImage) {
    const RaceData race = raceOf(shortRace());
    const QImage image = drawRaceChart(race, standings(race), QStringLiteral("Test race"));
    ASSERT_EQ(image.size(), QSize(ChartWidth, ChartHeight));
    // The mask drops the alpha byte, so only red, green and blue are compared. A car's exact
    // colour has to occur in at least one pixel; shades from smoothed edges would not be enough.
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y) & 0xFFFFFF);
    for (const int car : {1, 2, 5})
        EXPECT_TRUE(colours.count(carColour(car).rgb() & 0xFFFFFF)) << "car " << car;
    EXPECT_FALSE(colours.count(carColour(3).rgb() & 0xFFFFFF)) << "car 3 did not race";
    // A pixel near the corner stands for the background.
    EXPECT_EQ(image.pixel(2, 2) & 0xFFFFFF, 0xFFFFFFu);
}

TEST(Chart, NoPointOnTheFrame) {
    // Lap 1 sits at the start of the lap axis, the slowest and fastest laps
    // at the ends of the time axis, a lap of 0 ms and a stop off the scale.
    const std::string text = Header + row(1, "", 0, {}, 0, {}) + row(1, "", 6000, 6000, 1, {}) +
                             row(1, "", 11000, 5000, 2, 5000) + row(1, "", 18000, 7000, 3, 5000) +
                             row(1, "", 18000, 0, 4, 5000) + row(1, "", 78000, 60000, 5, 5000) +
                             row(2, "", 0, {}, 0, {}) + row(2, "", 6000, 6000, 1, {}) +
                             row(2, "", 9000, 3000, 2, 3000);
    const RaceData race = raceOf(text);
    const QImage image = drawRaceChart(race, standings(race), QStringLiteral("Test race"));
    const QRect frame = plotFrame();
    // Tells the cars' colours from the white, grey and black of background, frame and text, which
    // have little or no saturation.
    auto coloured = [&](int x, int y) { return QColor(image.pixel(x, y)).hsvSaturation() > 40; };
    // Checks a band five pixels wide, two on each side of the left and the lower edge of the
    // frame, so a point that only touches an edge is found as well.
    for (int d = -2; d <= 2; ++d) {
        for (int y = frame.top(); y <= frame.bottom(); ++y)
            EXPECT_FALSE(coloured(frame.left() + d, y)) << "lap axis, y " << y;
        for (int x = frame.left(); x <= frame.right(); ++x)
            EXPECT_FALSE(coloured(x, frame.bottom() + d)) << "time axis, x " << x;
    }
    int inside = 0;
    // Starts 3 pixels in, just beyond the band checked above.
    for (int y = frame.top(); y < frame.bottom(); ++y)
        for (int x = frame.left() + 3; x < frame.right(); ++x)
            inside += coloured(x, y);
    // Without this, a chart on which nothing is drawn would pass the checks on the frame.
    EXPECT_GT(inside, 100) << "the laps are drawn";
}

TEST(Chart, TheScaleOfLapTimesIsARange) {
    struct Case {
        const char* what;
        std::vector<double> seconds;
    };
    // The scale must have a low end truly below its high end for every input, even for none or for
    // equal laps, as a range of zero has no room to place a point in.
    const Case cases[] = {
        {"no laps", {}},
        {"one lap", {5.5}},
        {"equal laps", {6, 6, 6}},
        {"all negative (a unit switched off and on)", {-2, -1}},
        {"all 0 ms", {0, 0}},
        {"a stop of a minute", {5, 5.5, 6, 60}},
        {"negative and positive", {-3, 5, 6}},
    };
    for (const Case& c : cases) {
        const LapScale scale = lapScale(c.seconds);
        EXPECT_LT(scale.low, scale.high) << c.what;
        // Only times above 0 and below 10 s must fit. The stop of 60 s and laps of zero or less
        // may fall off the scale, so that they do not squeeze the ordinary laps together.
        for (const double s : c.seconds)
            if (s > 0 && s < 10) {
                EXPECT_TRUE(s >= scale.low && s <= scale.high) << c.what << ": " << s;
            }
    }
}

TEST(Chart, TicksAtRoundSteps) {
    struct Case {
        const char* what;
        int lastLap;
        std::vector<double> first; // the first ticks
        double last;
    };
    // The ticks are multiples of the step, with lap 1 added where there is room: with steps of 5
    // it stands before 5, with steps of 2 it would crowd lap 2 and is left out. For INT_MAX,
    // 2147483647, the step is 2e8 and the last multiple that fits is 2e9.
    const Case cases[] = {
        {"a few laps", 8, {1, 2, 3, 4}, 8},
        {"steps of 2: no lap 1 beside lap 2", 20, {2, 4, 6}, 20},
        {"steps of 5 from lap 1", 50, {1, 5, 10, 15}, 50},
        {"steps of 10", 100, {1, 10, 20}, 100},
        {"two laps", 2, {1, 2}, 2},
        {"the largest lap count", INT_MAX, {1, 2e8, 4e8}, 2e9},
    };
    for (const Case& c : cases) {
        const std::vector<double> ticks = lapTicks(c.lastLap);
        // The comparison below copies this many ticks, so a shorter list has to stop the test
        // here.
        ASSERT_GE(ticks.size(), c.first.size()) << c.what;
        EXPECT_EQ(
            std::vector<double>(ticks.begin(), ticks.begin() + std::ptrdiff_t(c.first.size())),
            c.first)
            << c.what;
        EXPECT_EQ(ticks.back(), c.last) << c.what;
    }
    // The first multiple of 0.5 not below 4.6 is 5 and the last not above 7.4 is 7; the ends of
    // the range themselves are no ticks. The values are compared exactly.
    const std::vector<double> seconds = roundTicks(4.6, 7.4, 8);
    EXPECT_EQ(seconds, (std::vector<double>{5, 5.5, 6, 6.5, 7})) << "multiples, not sums";
}

TEST(Chart, TheLargestLapCountsAreDrawn) {
    // The counts end at INT_MAX, so code that adds one to the last lap in an int would overflow.
    const std::string text = Header + row(4, "", 0, {}, INT_MAX - 2, {}) +
                             row(4, "", 6000, 6000, INT_MAX - 1, 6000) +
                             row(4, "", 12000, 6000, INT_MAX, 6000);
    const RaceData race = raceOf(text);
    EXPECT_FALSE(drawRaceChart(race, standings(race), QString()).isNull());
}

TEST(Chart, TitleNamesTheRacesStart) {
    const RaceData race = raceOf(shortRace()); // its first passage at 20:00:00
    struct Case {
        const char* what;
        std::string path;
        RaceData race;
        const char* title;
    };
    // A start in the file name comes before the first passage, here 19:58:07 against 20:00:00, and
    // a number after it for a second race does not disturb it. With another name the title takes
    // the first passage and says so. An empty record under such a name has no time to show at all.
    const Case cases[] = {
        {"the start in the file name", "races/2026-12-15_19-58-07.csv", race,
         "Rennen vom 15.12.2026 um 19:58:07, 10 Durchfahrten"},
        {"the second race of that second", "2026-12-15_19-58-07_2.csv", race,
         "Rennen vom 15.12.2026 um 19:58:07, 10 Durchfahrten"},
        {"a record renamed: the first passage", "heat 1.csv", race,
         "Rennen vom 15.12.2026 um 20:00:00 (erste Durchfahrt), 10 Durchfahrten"},
        {"no passages yet", "2026-12-15_19-58-07.csv", RaceData{},
         "Rennen vom 15.12.2026 um 19:58:07, keine Durchfahrten"},
        {"no passages and no start", "heat.csv", RaceData{}, "Rennprotokoll ohne Durchfahrten"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chartTitle(c.path, c.race).toStdString(), c.title) << c.what;
}

TEST(CommandLine, RecordsAnOptionalChartAndHelpOrVersionAtOnce) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        Options options; // help, version, record, chart, records
    };
    // `record` is the first of `records`. The option -o takes the next argument whatever it looks
    // like. Help and version end the reading at once, so what comes before them is kept and what
    // follows, even an unknown option, is never looked at.
    const Case cases[] = {
        {"a record", {"heat.csv"}, {false, false, "heat.csv", "", {"heat.csv"}}},
        {"-o after the record",
         {"heat.csv", "-o", "c.png"},
         {false, false, "heat.csv", "c.png", {"heat.csv"}}},
        {"-o before it",
         {"-o", "c.png", "heat.csv"},
         {false, false, "heat.csv", "c.png", {"heat.csv"}}},
        {"-o takes a name that looks like an option",
         {"-o", "-c.png", "heat.csv"},
         {false, false, "heat.csv", "-c.png", {"heat.csv"}}},
        {"the last -o wins",
         {"heat.csv", "-o", "a.png", "-o", "b.png"},
         {false, false, "heat.csv", "b.png", {"heat.csv"}}},
        {"help wins over what follows", {"-h", "--bogus"}, {true, false, "", "", {}}},
        {"--help after the record",
         {"heat.csv", "--help"},
         {true, false, "heat.csv", "", {"heat.csv"}}},
        {"version wins over what follows", {"--version", "a", "b"}, {false, true, "", "", {}}},
        {"several records are an evening",
         {"a.csv", "b.csv", "c.csv"},
         {false, false, "a.csv", "", {"a.csv", "b.csv", "c.csv"}}},
    };
    for (const Case& c : cases) {
        const Options options = parseOptions(c.args);
        EXPECT_EQ(options.help, c.options.help) << c.what;
        EXPECT_EQ(options.version, c.options.version) << c.what;
        EXPECT_EQ(options.record, c.options.record) << c.what;
        EXPECT_EQ(options.chartPath, c.options.chartPath) << c.what;
        EXPECT_EQ(options.records, c.options.records) << c.what;
    }

    struct Refusal {
        const char* what;
        std::vector<std::string> args;
        const char* reason;
    };
    // Arguments are read from left to right, so an unknown option before --help is refused and
    // help does not save it. A lone "-" counts as an option and not as a file. An option shown in
    // a message is escaped as the fields of a record are.
    const Refusal refusals[] = {
        {"no record", {}, "kein Rennprotokoll angegeben"},
        {"only a chart", {"-o", "c.png"}, "kein Rennprotokoll angegeben"},
        {"-o without its name", {"heat.csv", "-o"}, "-o braucht den Namen des Diagramms"},
        {"an unknown option", {"heat.csv", "--colour"}, "unbekannte Option '--colour'"},
        {"stdin is not read", {"-"}, "unbekannte Option '-'"},
        {"an unknown option before help", {"--colour", "--help"}, "unbekannte Option '--colour'"},
        {"a chart of an evening",
         {"a.csv", "b.csv", "-o", "c.png"},
         "-o gilt für ein Rennprotokoll, nicht für einen Abend"},
        {"an empty argument", {""}, "ein leeres Argument ist kein Rennprotokoll"},
        {"escapes in an option", {"--\x1b]0;owned\x07"}, "unbekannte Option '--\\e]0;owned\\x07'"},
    };
    for (const Refusal& r : refusals) {
        try {
            parseOptions(r.args);
            // Reached only if parseOptions did not throw. An exception of another type is not
            // caught below and fails the test as well.
            ADD_FAILURE() << r.what << ": accepted";
        } catch (const OptionError& error) {
            EXPECT_STREQ(error.what(), r.reason) << r.what;
        }
    }
}

TEST(ReportProgram, PrintsTheTableAndWritesTheChart) {
    TempFolder temp;
    const std::string record = temp.file("2026-12-15_20-00-00.csv");
    writeBytes(record, shortRace());
    const ProgramRun run = runReport({QString::fromStdString(record)});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("Platz  Auto  Fahrer"))) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("    1     1  Smith, Ann")));
    // Without -o the chart gets the record's path with the ending .png, and the last line of the
    // output names it.
    const QImage chart(QString::fromStdString(temp.file("2026-12-15_20-00-00.png")));
    EXPECT_EQ(chart.size(), QSize(ChartWidth, ChartHeight)) << "the chart beside the record";
    EXPECT_TRUE(run.out.endsWith(QStringLiteral("\nDiagramm: ") +
                                 QString::fromStdString(temp.file("2026-12-15_20-00-00.png")) +
                                 QLatin1Char('\n')))
        << run.out.toStdString();

    const std::string chosen = temp.file("chart.png");
    EXPECT_EQ(
        runReport({QString::fromStdString(record), "-o", QString::fromStdString(chosen)}).exitCode,
        0);
    EXPECT_FALSE(QImage(QString::fromStdString(chosen)).isNull());

    const std::string ended = temp.file("2026-12-15_21-00-00.csv");
    writeBytes(ended, finishedRace());
    // The record decides on the table: with places the program prints the classification, without
    // them the standings.
    const ProgramRun classified = runReport({QString::fromStdString(ended)});
    EXPECT_EQ(classified.exitCode, 0) << classified.err.toStdString();
    EXPECT_TRUE(classified.out.startsWith(QStringLiteral("Platz  Fahrer  Runden  Gesamtzeit")))
        << classified.out.toStdString();

    const ProgramRun version = runReport({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // Both literals are joined when the test is compiled, so the program must carry the same
    // version as the tests.
    EXPECT_EQ(version.out.toStdString(), "ovalis-report " OVALIS_VERSION "\n");
}

TEST(ReportProgram, PrintsWhatTheRecordSaysOfItsRace) {
    // Car 1 crosses at 1100 and finishes last at 9000, which gives the 7.900 and the gap of 7 *
    // 250 ms expected below.
    std::string eight = PlacedHeader;
    for (int car = 1; car <= 8; ++car)
        eight += placed(car, "Fahrer " + std::to_string(car), 1000 + car * 100, {}, 0, {});
    for (int place = 1; place <= 8; ++place)
        eight += placed(9 - place, "Fahrer " + std::to_string(9 - place), 7000 + place * 250, 6000,
                        1, {}, place);
    // Ben's clock falls from 1500 to 300 at his finish, so his total and his gap are printed as
    // "?" and the note follows the table.
    const std::string clockBack =
        PlacedHeader + placed(1, "Ann", 1000, {}, 0, {}) + placed(2, "Ben", 1500, {}, 0, {}) +
        placed(1, "Ann", 7000, 6000, 1, {}, 1) + placed(2, "Ben", 300, 2000, 1, {}, 1);
    struct Case {
        const char* what;
        std::string record;
        std::vector<const char*> lines; // in the output, blanks squeezed
    };
    const Case cases[] = {
        {"a car finishes eighth", eight, {"1 Fahrer 8 1", "8 Fahrer 1 1 7.900 +1.750 -"}},
        {"a race broken off",
         brokenOffRace(),
         {"Rennen abgebrochen um 20:14:02", "1 Ann 2 10.000"}},
        {"the clock going back",
         clockBack,
         {"1 Ann 1 6.000 - -", "2 Ben 1 ? ? -", "? Die Uhr der Zentrale läuft zurück (Auto 2"}},
    };
    TempFolder temp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string record = temp.file("2026-12-15_20-00-00.csv");
        writeBytes(record, c.record);
        const ProgramRun run = runReport({QString::fromStdString(record)});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        // The program has to print the library's text unchanged at the start; the line about the
        // chart comes after it. The expected lines below then check that text against fixed
        // values, so an error in both does not go unseen.
        EXPECT_TRUE(run.out.startsWith(QString::fromStdString(reportText(raceOf(c.record)))))
            << run.out.toStdString();
        const QStringList lines = run.out.split(QLatin1Char('\n'));
        for (const char* expected : c.lines) {
            const bool found = std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
                return line.simplified().startsWith(QString::fromUtf8(expected));
            });
            EXPECT_TRUE(found) << expected << " in\n" << run.out.toStdString();
        }
    }
}

TEST(ReportProgram, NeverWritesTheChartOverTheRecord) {
    TempFolder temp;
    // The record itself is named .png, so the path the program would choose for the chart is the
    // record's own.
    const std::string record = temp.file("heat1.png");
    writeBytes(record, shortRace());
    const std::string link = temp.file("link.png");
    // Writing through either of these two names would change the record, though neither path looks
    // like it. Comparing paths as text would not notice that; the program has to tell that they
    // lead to the same file.
    std::filesystem::create_symlink(record, link);
    const std::string hard = temp.file("hard.png");
    std::filesystem::create_hard_link(record, hard);
    const QString path = QString::fromStdString(record);
    struct Case {
        const char* what;
        QStringList arguments;
    };
    const Case cases[] = {
        {"a record named .png", {path}},
        {"-o the record",
         {QString::fromStdString(temp.file("2026-12-15_20-00-00.csv")), "-o", path}},
        {"-o a link to the record", {path, "-o", QString::fromStdString(link)}},
        {"-o another name of the record", {path, "-o", QString::fromStdString(hard)}},
    };
    writeBytes(temp.file("2026-12-15_20-00-00.csv"), "");
    std::filesystem::remove(temp.file("2026-12-15_20-00-00.csv"));
    // Here the record is read under a name ending in .csv, and the chart is asked for under
    // heat1.png, which is the same file. A hard link can be made only where nothing of that name
    // exists.
    std::filesystem::create_hard_link(record, temp.file("2026-12-15_20-00-00.csv"));
    for (const Case& c : cases) {
        const ProgramRun run = runReport(c.arguments);
        EXPECT_EQ(run.exitCode, 1) << c.what;
        const QStringList lines = reportLines(run.err);
        ASSERT_EQ(lines.size(), 1) << c.what << ": " << run.err.toStdString();
        EXPECT_TRUE(lines[0].endsWith(
            QStringLiteral(": das Diagramm würde das Rennprotokoll überschreiben")))
            << lines[0].toStdString();
        // The refusal comes before anything is printed, so there is no table on stdout with an
        // error after it.
        EXPECT_EQ(run.out, QString()) << c.what;
        // The cases share one file, so its bytes are compared after each run and the case that
        // damaged it is named.
        EXPECT_EQ(readBytes(record), shortRace()) << c.what;
    }
}

TEST(ReportProgram, AnythingButARaceRecordIsOneLineAndExitCodeOne) {
    TempFolder temp;
    const std::string other = temp.file("scores.csv");
    writeBytes(other, "name,score\r\nAnn,3\r\n");
    const std::string hostile = temp.file("hostile.csv");
    // The car field holds a terminal's escape, a line end and 100000 letters. The row stays below
    // the limit for its length, so it is refused for the car number, and the message has to escape
    // and cut the field.
    writeBytes(hostile, Header + "2026-12-15T20:00:00.000,\"\x1b]0;owned\x07\r\n" +
                            std::string(100000, 'x') + "\",Ann,1,,0,\r\n");
    const std::string blank = temp.file("blank.csv");
    writeBytes(blank, Header + std::string(1000, '\n'));
    struct Case {
        const char* what;
        QStringList arguments;
        int exitCode;
        const char* line;
    };
    const QString path = QString::fromStdString(other);
    // Exit code 1 stands for a file that cannot be used, 2 for a wrong call. For a wrong call no
    // line is given here, and the branch below checks the usage text instead.
    const std::vector<Case> cases = {
        {"another CSV", {path}, 1, "kein Rennprotokoll (Zeile 1: die Kopfzeile ist nicht"},
        {"escapes in a field",
         {QString::fromStdString(hostile)},
         1,
         "Zeile 2: Auto '\\e]0;owned\\x07\\r\\nxxxx"},
        {"a header and only blank lines",
         {QString::fromStdString(blank)},
         1,
         "kein Rennprotokoll (Zeile 2: eine leere Zeile"},
        {"no such file", {path + "-missing"}, 1, "kann nicht gelesen werden (keine solche Datei)"},
        {"a folder", {QString::fromStdString(temp.path().string())}, 1, "(keine Datei)"},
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
            // Stricter than the filter above: the toolkit must not have written anything either,
            // so a script finds just the one line.
            EXPECT_EQ(run.err.trimmed(), lines[0]) << "nothing else on stderr";
            EXPECT_LT(lines[0].size(), 300) << c.what;
            EXPECT_FALSE(hasControlCharacters(lines[0].toStdString())) << c.what;
        } else {
            EXPECT_TRUE(run.err.startsWith(QStringLiteral("Aufruf: ovalis-report"))) << c.what;
            EXPECT_TRUE(run.err.endsWith(QStringLiteral("\n")));
            const QStringList lines = reportLines(run.err);
            ASSERT_EQ(lines.size(), 1) << c.what << ": " << run.err.toStdString();
            // The usage text comes first and the reason last, where it stays in view on a
            // terminal.
            EXPECT_TRUE(run.err.endsWith(lines[0] + QLatin1Char('\n'))) << "the reason last";
        }
    }
    EXPECT_EQ(QFileInfo::exists(QString::fromStdString(temp.file("scores.png"))), false)
        << "no chart for a refused file";
}

int main(int argc, char** argv) {
    // The chart tests draw text, and Qt needs a QGuiApplication for its fonts, so it is created
    // before the tests and lives until they are done. It takes its own arguments out of argv first
    // and leaves the rest to GoogleTest.
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
