// Reading a race record back: the RFC 4180 rows of the file, checked
// against the record's own columns, so that anything else is refused with
// the line where it stops being a race record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace report {

struct RecordRow {
    int line = 0; // where the row starts in the file, from 1
    std::string time;
    int car = 0;
    std::string driver;
    std::int32_t unitTime = 0;
    std::optional<std::int32_t> lap;
    std::int32_t lapCount = 0;
    std::optional<std::int32_t> bestLap;
};

struct CsvRow {
    int line = 0;
    std::vector<std::string> fields;
};

// The rows of an RFC 4180 text: fields separated by commas, rows by CR LF,
// LF or CR, quoted fields with doubled quotes inside. An error names the
// line and what is wrong.
std::variant<std::vector<CsvRow>, std::string> parseCsv(std::string_view text);

// The passages of a race record, or why the text is not one.
std::variant<std::vector<RecordRow>, std::string> parseRaceRecord(std::string_view text);

} // namespace report
