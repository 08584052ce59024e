#include "race_csv.h"

#include "race_record_line.h"

#include <charconv>

namespace report {

namespace {

std::string at(int line, const std::string& what) {
    return "line " + std::to_string(line) + ": " + what;
}

std::optional<std::int32_t> integer(const std::string& text) {
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (text.empty() || result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return value;
}

// YYYY-MM-DDTHH:MM:SS.mmm, as the record writes it.
bool isRecordTime(const std::string& text) {
    constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd.ddd";
    if (text.size() != shape.size())
        return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == 'd' ? !digit : text[i] != shape[i])
            return false;
    }
    return true;
}

std::variant<RecordRow, std::string> recordRowOf(const CsvRow& csv) {
    if (csv.fields.size() != std::size(timing::RecordColumns))
        return at(csv.line, std::to_string(csv.fields.size()) + " fields instead of " +
                                std::to_string(std::size(timing::RecordColumns)));
    const std::vector<std::string>& f = csv.fields;
    RecordRow row;
    row.line = csv.line;
    if (!isRecordTime(f[0]))
        return at(csv.line, "time '" + f[0] + "' is not YYYY-MM-DDTHH:MM:SS.mmm");
    row.time = f[0];
    const auto car = integer(f[1]);
    if (!car || *car < timing::FirstCar || *car > timing::LastCar)
        return at(csv.line, "car '" + f[1] + "' is not a number from 1 to 8");
    row.car = *car;
    row.driver = f[2];
    struct Number {
        const char* column;
        const std::string& text;
        bool optional;
    };
    const Number numbers[] = {{"unit_ms", f[3], false},
                              {"lap_ms", f[4], true},
                              {"laps", f[5], false},
                              {"best_lap_ms", f[6], true}};
    std::optional<std::int32_t> values[4];
    for (std::size_t i = 0; i < std::size(numbers); ++i) {
        if (numbers[i].optional && numbers[i].text.empty())
            continue;
        values[i] = integer(numbers[i].text);
        if (!values[i])
            return at(csv.line, std::string(numbers[i].column) + " '" + numbers[i].text +
                                    "' is not a whole number of milliseconds");
    }
    row.unitTime = *values[0];
    row.lap = values[1];
    row.lapCount = *values[2];
    row.bestLap = values[3];
    if (row.lapCount < 0)
        return at(csv.line, "laps '" + f[5] + "' is negative");
    return row;
}

} // namespace

std::variant<std::vector<CsvRow>, std::string> parseCsv(std::string_view text) {
    std::vector<CsvRow> rows;
    CsvRow row{1, {}};
    std::string field;
    int line = 1;
    std::size_t i = 0;
    auto endRow = [&] {
        row.fields.push_back(std::move(field));
        field.clear();
        rows.push_back(std::move(row));
        row = CsvRow{line, {}};
    };
    auto lineEnd = [&](std::size_t pos) -> std::size_t { // length of a line end at pos, or 0
        if (pos >= text.size())
            return 0;
        if (text[pos] == '\r')
            return pos + 1 < text.size() && text[pos + 1] == '\n' ? 2 : 1;
        return text[pos] == '\n' ? 1 : 0;
    };
    while (i < text.size()) {
        if (text[i] == '"' && field.empty()) {
            const int opened = line;
            ++i;
            for (;;) {
                if (i >= text.size())
                    return at(opened, "a quoted field is never closed");
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                if (const std::size_t n = lineEnd(i)) {
                    field.append(text.substr(i, n));
                    i += n;
                    ++line;
                    continue;
                }
                field += text[i++];
            }
            if (i < text.size() && text[i] != ',' && !lineEnd(i))
                return at(line, "text after a closing quote");
            continue;
        }
        if (text[i] == ',') {
            row.fields.push_back(std::move(field));
            field.clear();
            ++i;
        } else if (const std::size_t n = lineEnd(i)) {
            i += n;
            ++line;
            endRow();
        } else if (text[i] == '"') {
            return at(line, "a quote inside a field that is not quoted");
        } else {
            field += text[i++];
        }
    }
    if (!field.empty() || !row.fields.empty())
        endRow();
    return rows;
}

std::variant<std::vector<RecordRow>, std::string> parseRaceRecord(std::string_view text) {
    if (text.starts_with("\xef\xbb\xbf"))
        text.remove_prefix(3); // a byte-order mark a spreadsheet may add when saving
    auto parsed = parseCsv(text);
    if (const auto* error = std::get_if<std::string>(&parsed))
        return *error;
    const std::vector<CsvRow>& csv = std::get<std::vector<CsvRow>>(parsed);
    const std::vector<std::string> header(std::begin(timing::RecordColumns),
                                          std::end(timing::RecordColumns));
    if (csv.empty() || csv[0].fields != header)
        return std::string("line 1: the header is not ") +
               timing::recordHeader().substr(0, timing::recordHeader().size() - 2);
    std::vector<RecordRow> rows;
    for (std::size_t r = 1; r < csv.size(); ++r) {
        if (csv[r].fields.size() == 1 && csv[r].fields[0].empty())
            continue; // a blank line
        auto row = recordRowOf(csv[r]);
        if (const auto* error = std::get_if<std::string>(&row))
            return *error;
        rows.push_back(std::get<RecordRow>(std::move(row)));
    }
    return rows;
}

} // namespace report
