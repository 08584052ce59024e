// Reading a race record back: the RFC 4180 rows of the file, read one at a
// time and checked against the record's own columns, so that anything else
// is refused at the line where it stops being a race record, and a record
// costs memory for its passages only, not for its text.
#pragma once

#include "timing/session_record.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace report {

// One passage as the report keeps it: the numbers of a row. The time and
// the name stay behind (see RaceData), since a long race has a million rows.
struct RecordRow {
    std::int32_t unitTime = 0;
    std::optional<std::int32_t> lap;
    std::int32_t lapCount = 0;
    std::optional<std::int32_t> bestLap;
    std::uint8_t car = 0;
    std::uint8_t place = 0; // the final place on the passage that finished the car; 0: none
    // A passage after the car's finish (the record's mark, or in an older
    // file a passage after the one with the car's place): it counts for
    // nothing of the race.
    bool afterFinish = false;
};

struct RaceData {
    std::vector<RecordRow> rows;
    // Per car, indexed from car 1: the last name recorded for it. A name
    // field cleared late in the race does not take the name away.
    std::array<std::string, 8> drivers;
    std::string firstTime; // the wall-clock time of the first passage
    // Per car, indexed from car 1: its final place as the record gives it,
    // on its finishing passage or on a place line of its own; 0: none.
    std::array<std::uint8_t, 8> finalPlaces{};
    bool places = false; // a race that ends: the file has the "place" column
    // The wall-clock time of the break when the race was broken off (its
    // file ends with the line that says so); empty otherwise.
    std::string abortedAt;
    // A session of the programme: its kind, from the header's last column,
    // and the marks of that column, in the file's order.
    std::optional<timing::SessionKind> kind;
    std::vector<timing::SessionMark> marks;
    const std::string& driverOf(int car) const { return drivers.at(std::size_t(car - 1)); }
};

struct CsvRow {
    int line = 0; // where the row starts in the file, from 1
    std::vector<std::string> fields;
};

// The rows of an RFC 4180 text, one at a time: fields separated by commas,
// rows by CR LF, LF or CR, quoted fields with doubled quotes inside. A row
// longer than maxRowBytes or with more than maxFields fields is an error, so
// that a text that is no CSV costs no more than that to refuse.
class CsvReader {
public:
    CsvReader(std::istream& in, std::size_t maxRowBytes, std::size_t maxFields)
        : in_(*in.rdbuf()), maxRowBytes_(maxRowBytes), maxFields_(maxFields) {}
    // From the next row on: a row of more fields is an error.
    void setMaxFields(std::size_t maxFields) { maxFields_ = maxFields; }
    // The next row, or none at the end or on an error.
    std::optional<CsvRow> next();
    // Why next() stopped early ("Zeile N: ..."); empty at the end of the text.
    const std::string& error() const { return error_; }
    int line() const { return line_; }

private:
    int peek();
    int take();
    std::size_t takeLineEnd(); // the length of a line end taken, or 0
    bool fail(int line, const std::string& what);

    std::streambuf& in_;
    std::size_t maxRowBytes_;
    std::size_t maxFields_;
    int line_ = 1;
    std::string error_;
};

// Nothing a race record writes comes near it: a name field holds at most
// 32767 characters, 196 KB in UTF-8 with its quotes doubled.
inline constexpr std::size_t MaxRecordRowBytes = 1 << 20;

// All rows of a text (for tests and small inputs); an error names the line
// and what is wrong.
std::variant<std::vector<CsvRow>, std::string> parseCsv(std::string_view text);

// For a reader that keeps more of a row than RaceData does: each passage's
// row as the file has it (its time and name) with the numbers read from it,
// and each mark's, in the file's order, as soon as the row is found right.
struct RowsSeen {
    std::function<void(const CsvRow& csv, const RecordRow& row)> passage;
    std::function<void(const CsvRow& csv, const timing::SessionMark& mark)> mark;
};

// The passages of a race record, or why the input is not one ("Zeile N:
// ..."), read up to the first line that is wrong and no further.
std::variant<RaceData, std::string> readRaceRecord(std::istream& in, const RowsSeen& seen = {});
std::variant<RaceData, std::string> parseRaceRecord(std::string_view text,
                                                    const RowsSeen& seen = {});

// "Zeile N: what".
std::string atLine(int line, const std::string& what);

} // namespace report
