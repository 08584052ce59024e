// One line of the race record: a recorded passage as a row of a CSV file
// (RFC 4180, UTF-8, comma-separated, CR LF at the end of each row). Pure
// text rules, no clock and no file, so the format can be tested on its own
// and read back by the report tool.
#pragma once

#include "timing/cars.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace timing {

// A wall-clock instant as the local calendar shows it.
struct LocalTime {
    int year = 1970;
    int month = 1; // 1 to 12
    int day = 1;   // 1 to 31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

struct RecordedPassage {
    LocalTime wallClock;
    int car = 0;
    std::string driver;                  // UTF-8; empty for cars without a name field
    std::int32_t unitTime = 0;           // ms, the control unit's timestamp
    std::optional<std::int32_t> lap;     // none for the first passage after a reset
    std::int32_t lapCount = 0;           // as the car table counts: passages - 1
    std::optional<std::int32_t> bestLap; // none while the car has no best lap
    // A race's final place of the car, on the passage that finished it when
    // the place is final then (else a place line follows, placeLine).
    std::optional<int> place;
    // The car had finished before this passage: it counts for nothing of
    // the race, and its place field says so (AfterFinishMark).
    bool afterFinish = false;
};

// The column names, in the order of the fields of every row.
inline constexpr std::string_view RecordColumns[] = {"time",   "car",  "driver",     "unit_ms",
                                                     "lap_ms", "laps", "best_lap_ms"};

// The column after them in the files of a race that ends; open practice
// writes the files as before.
inline constexpr std::string_view PlaceColumn = "place";

// The first row of every record file, CR LF included.
std::string recordHeader(bool withPlace = false);

// One row, CR LF included.
std::string recordLine(const RecordedPassage& passage, bool withPlace = false);

// The place field of a passage after the car's finish: the car drove on,
// and the passage belongs to no result of the race.
inline constexpr std::string_view AfterFinishMark = "nach dem Ziel";

// A place that became final after the passage that finished the car (a car
// a lap down that took the flag before a car on the leader's lap): the
// moment it became final, the car and its name, the place, and no passage
// (the fields from unit_ms to best_lap_ms empty), CR LF included:
// "2026-12-15T20:14:02.517,3,Lena,,,,,4".
std::string placeLine(const LocalTime& at, int car, std::string_view driver, int place);

// The place of the last row of a race that was broken off (a reset or the
// window's close before it had a winner). That row names no car and no
// passage: only the moment of the break in "time", and this in "place",
// where a spreadsheet shows each car's result. Only the files of a race
// that ends have it; a file without it ended as the race did, or its
// program was killed.
inline constexpr std::string_view AbortedMark = "abgebrochen";

// The row that says the race was broken off at that moment, CR LF included:
// "2026-12-15T20:14:02.517,,,,,,,abgebrochen".
std::string abortedLine(const LocalTime& at);

// A field as RFC 4180 writes it: quoted when it holds a comma, a quote, a CR
// or an LF (quotes inside doubled); otherwise as it is. A NUL is left out:
// many readers take it for the end of the text.
std::string csvField(std::string_view text);

// ISO 8601 local time with milliseconds: 2026-12-15T20:04:31.250.
std::string isoLocalTime(const LocalTime& time);

// The start of a race as its file's name begins with it:
// 2026-12-15_20-04-31. Such stamps sort in time order as text.
std::string fileStamp(const LocalTime& start);
// Whether text is a stamp of that shape, digits and separators in place.
bool isFileStamp(std::string_view text);

// The file name of a race started at that time, without the folder:
// 2026-12-15_20-04-31.csv, or 2026-12-15_20-04-31_2.csv for the second race
// started in the same second (copy 2, 3, ...).
std::string recordFileName(const LocalTime& start, int copy = 1);

// The lap of a passage as the record shows it: the one the lap evaluation
// returned for the car's record, and none for the car's first passage since
// the reset (the evaluation's difference to a timestamp of 0 is no lap).
std::optional<std::int32_t> recordedLap(const TCars& evaluated, std::int32_t lap);
// The same from the car's lap count after the passage.
std::optional<std::int32_t> recordedLap(std::int32_t lapCount, std::int32_t lap);

} // namespace timing
