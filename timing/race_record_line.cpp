/*
 * Turns passages, late places and broken-off races into CSV rows of one column layout, and race
 * starts into file names. Each row starts with the same local time text and ends with CR LF; the
 * functions keep no state. A file's header and its passage rows need the same withPlace, or their
 * field counts differ. Place and aborted rows have a place field in every case, so they fit only
 * files whose header has that column.
 */
#include "timing/race_record_line.h"

#include <cctype>
#include <cstdio>

namespace timing {

namespace {

std::string optionalNumber(const std::optional<std::int32_t>& value) {
    return value ? std::to_string(*value) : std::string();
}

// Zero-padded decimal of a calendar field; wider values keep all digits.
std::string padded(int value, int width) {
    // An int takes at most 11 characters, so it fits with the widths 2 to 4 used here; snprintf
    // cuts a longer text instead of overrunning the buffer.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
    return buffer;
}

std::string dateText(const LocalTime& t, char between) {
    return padded(t.year, 4) + '-' + padded(t.month, 2) + '-' + padded(t.day, 2) + between;
}

std::string placeField(const RecordedPassage& p) {
    // Tested first: a car that has finished may carry a place too, and the mark wins over it.
    if (p.afterFinish)
        return std::string(AfterFinishMark);
    return p.place ? std::to_string(*p.place) : std::string();
}

} // namespace

std::string csvField(std::string_view text) {
    bool quote = false;
    std::string field;
    field.reserve(text.size() + 2);
    for (const char c : text) {
        if (c == '\0')
            continue;
        // A quote in the text sets this too, so a doubled quote never ends up in an unquoted
        // field: a"b becomes "a""b".
        quote = quote || c == ',' || c == '"' || c == '\r' || c == '\n';
        if (c == '"')
            field += '"';
        field += c;
    }
    return quote ? '"' + field + '"' : field;
}

std::string isoLocalTime(const LocalTime& t) {
    return dateText(t, 'T') + padded(t.hour, 2) + ':' + padded(t.minute, 2) + ':' +
           padded(t.second, 2) + '.' + padded(t.millisecond, 3);
}

// Hyphens stand between the clock fields because Windows allows no colon in a file name.
// Milliseconds are dropped, so two starts within one second share a stamp and need the copy number
// of recordFileName.
std::string fileStamp(const LocalTime& start) {
    return dateText(start, '_') + padded(start.hour, 2) + '-' + padded(start.minute, 2) + '-' +
           padded(start.second, 2);
}

bool isFileStamp(std::string_view text) {
    constexpr std::string_view Shape = "0000-00-00_00-00-00";
    // The whole text must be the stamp, 19 characters; a copy number or ".csv" has to be cut off
    // before asking.
    if (text.size() != Shape.size())
        return false;
    // Only the shape is tested, not the calendar: month 13 passes. The cast is needed because
    // isdigit is undefined for a negative char, as UTF-8 bytes can be.
    for (std::size_t i = 0; i < Shape.size(); ++i)
        if (Shape[i] == '0' ? !std::isdigit(static_cast<unsigned char>(text[i]))
                            : text[i] != Shape[i])
            return false;
    return true;
}

std::string recordFileName(const LocalTime& start, int copy) {
    std::string name = fileStamp(start);
    if (copy > 1)
        name += '_' + std::to_string(copy);
    return name + ".csv";
}

std::string recordHeader(bool withPlace) {
    std::string header;
    for (const std::string_view column : RecordColumns)
        header.append(header.empty() ? "" : ",").append(column);
    if (withPlace)
        header.append(",").append(PlaceColumn);
    return header + "\r\n";
}

std::string recordLine(const RecordedPassage& p, bool withPlace) {
    // Milliseconds as integers: no decimal separator, whatever the regional
    // settings of the machine that reads the file.
    return isoLocalTime(p.wallClock) + ',' + std::to_string(p.car) + ',' + csvField(p.driver) +
           ',' + std::to_string(p.unitTime) + ',' + optionalNumber(p.lap) + ',' +
           std::to_string(p.lapCount) + ',' + optionalNumber(p.bestLap) +
           (withPlace ? ',' + placeField(p) : std::string()) + "\r\n";
}

std::string placeLine(const LocalTime& at, int car, std::string_view driver, int place) {
    std::string line = isoLocalTime(at) + ',' + std::to_string(car) + ',' + csvField(driver);
    // The fields from unit_ms to best_lap_ms, empty.
    line.append(std::size(RecordColumns) - 3, ',');
    // Seven columns less the three filled give four commas, one opening each empty field; the
    // comma here opens the eighth field, the place.
    return line + ',' + std::to_string(place) + "\r\n";
}

std::string abortedLine(const LocalTime& at) {
    std::string line = isoLocalTime(at);
    // The fields from car to best_lap_ms, empty.
    line.append(std::size(RecordColumns) - 1, ',');
    // Six commas already stand for the six empty columns after the time; this one opens the place
    // field.
    return line.append(",").append(AbortedMark).append("\r\n");
}

std::optional<std::int32_t> recordedLap(const TCars& evaluated, std::int32_t lap) {
    return recordedLap(evaluated.LapCount, lap);
}

std::optional<std::int32_t> recordedLap(std::int32_t lapCount, std::int32_t lap) {
    // The reset sets the count to -1; the first passage raises it to 0.
    if (lapCount <= 0)
        return std::nullopt;
    return lap;
}

} // namespace timing
