#include "results.h"

#include "cars.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace report {

namespace {

std::string seconds(double milliseconds) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f", milliseconds / 1000.0);
    return buffer;
}

// Characters, not bytes: a UTF-8 name lines up with the others.
std::size_t widthOf(const std::string& text) {
    return std::size_t(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string padRight(const std::string& text, std::size_t width) {
    return text + std::string(width - std::min(width, widthOf(text)), ' ');
}

std::string padLeft(const std::string& text, std::size_t width) {
    return std::string(width - std::min(width, widthOf(text)), ' ') + text;
}

// A name on one line of the table.
std::string oneLine(std::string name) {
    for (char& c : name)
        if (c == '\r' || c == '\n' || c == '\t')
            c = ' ';
    return name.empty() ? "-" : name;
}

} // namespace

std::vector<CarResult> standings(const std::vector<RecordRow>& rows) {
    struct Span {
        const RecordRow* first = nullptr;
        const RecordRow* last = nullptr;
        std::string driver;
    };
    std::map<int, Span> cars;
    for (const RecordRow& row : rows) {
        Span& span = cars[row.car];
        if (!span.first)
            span.first = &row;
        span.last = &row;
        if (!row.driver.empty())
            span.driver = row.driver;
    }
    std::vector<CarResult> results;
    for (const auto& [car, span] : cars) {
        CarResult result;
        result.car = car;
        result.driver = span.driver;
        result.laps = span.last->lapCount;
        result.bestLap = span.last->bestLap;
        // Lines the record could not write leave a gap; the timestamps and
        // lap counts at both ends still give the time and laps in between.
        const std::int32_t lapsBetween = span.last->lapCount - span.first->lapCount;
        if (lapsBetween > 0) {
            result.totalTime = timing::lapDifference(span.last->unitTime, span.first->unitTime);
            result.averageLap = double(*result.totalTime) / lapsBetween;
        }
        results.push_back(result);
    }
    std::stable_sort(results.begin(), results.end(), [](const CarResult& a, const CarResult& b) {
        if (a.laps != b.laps)
            return a.laps > b.laps;
        const std::int64_t noTime = INT64_MAX;
        return a.totalTime.value_or(noTime) < b.totalTime.value_or(noTime);
    });
    return results;
}

std::string resultsTable(const std::vector<CarResult>& results) {
    const std::vector<std::string> header{
        "Place", "Car", "Driver", "Laps", "Best lap [s]", "Average lap [s]", "Total time [s]"};
    std::vector<std::vector<std::string>> cells{header};
    for (std::size_t i = 0; i < results.size(); ++i) {
        const CarResult& r = results[i];
        cells.push_back({std::to_string(i + 1), std::to_string(r.car), oneLine(r.driver),
                         std::to_string(r.laps), r.bestLap ? seconds(*r.bestLap) : "-",
                         r.averageLap ? seconds(*r.averageLap) : "-",
                         r.totalTime ? seconds(double(*r.totalTime)) : "-"});
    }
    std::vector<std::size_t> widths(header.size(), 0);
    for (const auto& row : cells)
        for (std::size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], widthOf(row[c]));
    std::string table;
    for (const auto& row : cells) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            // The driver's name reads from the left, numbers from the right.
            line += c == 2 ? padRight(row[c], widths[c]) : padLeft(row[c], widths[c]);
            line += c + 1 < row.size() ? "  " : "";
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        table += line + '\n';
    }
    return table;
}

} // namespace report
