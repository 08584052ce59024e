// Records that last across evenings: each driver's best on a track, the
// track record, the track's top ten, the evening a session belongs to, and
// how an imported race file is known again. Pure values: the database keeps
// the figures, the live view judges each lap against them, and the report
// prints them, all by these rules.
#pragma once

#include "timing/race.h"
#include "timing/race_record_line.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace timing {

// A calendar day: the evening a session belongs to.
struct Date {
    int year = 1970;
    int month = 1;
    int day = 1;
    auto operator<=>(const Date&) const = default;
};

// A club evening runs past midnight: a session that starts before this hour
// belongs to the evening of the day before.
inline constexpr int EveningTurnHour = 6;

Date eveningOf(const LocalTime& start);

// "2026-12-15", as the database keeps it and sorts it.
std::string isoDate(const Date& date);
// The date of "2026-12-15" (only the first ten characters are read, so an
// ISO time with its clock is taken too); none when it is no such date.
std::optional<Date> dateOfIso(const std::string& text);
// "15.12.2026", as the board and the speech say it.
std::string germanDate(const Date& date);

// A lap that stands as a figure: whose, how fast, and on which evening.
struct LapMark {
    std::string driver;
    std::int32_t lap = 0; // ms
    Date date;
    bool operator==(const LapMark&) const = default;
};

// The order of figures: the faster lap first; on the same time the one set
// first keeps its place (the later lap only equals it), then by name.
bool fasterMark(const LapMark& a, const LapMark& b);

// What one lap did to the figures of its track.
struct RecordNews {
    // Faster than the driver's best of every evening on this track, tonight
    // included. A driver's first lap on a track beats nothing: no news.
    bool personalBest = false;
    // Faster than every lap ever driven on this track. The first lap on a
    // new track beats nothing: no news.
    bool trackRecord = false;
    std::optional<LapMark> previousBest;   // the driver's figure before the lap
    std::optional<LapMark> previousRecord; // the track's figure before the lap
};

inline constexpr const char* PersonalBestWords = "persönliche Bestzeit";
inline constexpr const char* TrackRecordWords = "Streckenrekord!";

// The words of the news: "Streckenrekord!" (a record is a personal best
// too; the greater news is said), "persönliche Bestzeit", or empty.
std::string recordWords(const RecordNews& news);

// The words with the old figure, for the board: "Streckenrekord! bisher
// 7,950 (Ben, 15.12.2026)", "persönliche Bestzeit, bisher 8,120
// (14.12.2026)"; empty without news.
std::string recordBoardText(const RecordNews& news, const std::string& decimalSeparator);

// How many rows the track's top ten has.
inline constexpr std::size_t TopCount = 10;

// The best figures of a track, one per driver: the fastest first by
// fasterMark, at most count of them. Each driver once, with their best.
std::vector<LapMark> topOf(const std::vector<LapMark>& marks, std::size_t count = TopCount);

// Every driver's best on one track, as the database holds them at the start
// of the evening and as every lap since has moved them.
class TrackRecords {
public:
    // Figures from the database: each driver keeps the faster of what is
    // held and what is given (laps of tonight may have come first).
    void load(const std::vector<LapMark>& bests);
    // The figures anew from the database, as they stand once a lap taken
    // back ("Runde streichen") is written: nothing held before stays, so a
    // ghost that set a figure goes with it.
    void reload(const std::vector<LapMark>& bests);
    // Judges one completed lap and takes it. A lap of 0 ms or less is no lap:
    // no news and no figure.
    RecordNews lap(const std::string& driver, std::int32_t lap, const Date& date);

    std::optional<LapMark> bestOf(const std::string& driver) const;
    std::optional<LapMark> record() const;
    std::vector<LapMark> top(std::size_t count = TopCount) const;
    std::size_t drivers() const { return bests_.size(); }

private:
    void take(const LapMark& mark);

    std::map<std::string, LapMark> bests_;
    std::optional<LapMark> record_;
};

// What the records across evenings tell the other views (the speech, the
// page) during a tick: from memory, never from the disk. The view of the
// records answers; it takes each passage before the views that ask.
class RecordsNews {
public:
    virtual ~RecordsNews() = default;
    // What the car's latest passage did to the figures; none for a passage
    // that completed no lap.
    virtual std::optional<RecordNews> newsOf(int car) const = 0;
    // The track's top ten, as the figures stand now.
    virtual std::vector<LapMark> topTen() const = 0;
};

// A lap taken back ("Runde streichen"): the car's next lap was timed from
// the ghost's passage only if it began there (a passage that did not count
// may lie between). If so, it is timed from the passage before the ghost
// now and takes the ghost's time in: the new lap; else none, it stays.
std::optional<std::int32_t> lapAfterStrike(std::int32_t nextUnitTime, std::int32_t nextLap,
                                           std::int32_t ghostUnitTime, std::int32_t ghostLap);

// A race file that is imported twice counts once, and so does a race the
// live view wrote and whose file is imported later. A race is known by its
// first passage: the evening, the car and the unit's time of that passage
// to the millisecond. Two races of one evening that begin with the same car
// at the same millisecond of the unit's clock do not happen; the file's
// name and size would not do, since the live view never sees the name and
// a file still being written grows.
std::string sessionKey(const Date& evening, int firstCar, std::int32_t firstUnitTime);

enum class ImportStep {
    Add,     // the race is not held: take it
    Skip,    // held with every passage the file has (or more): nothing to do
    Replace, // held with fewer passages (the file grew, or a killed program
             // lost its last second): the file is the complete record
};

// What an import does with a race file of filePassages passages whose key
// is held with heldPassages (none: not held).
ImportStep importStep(std::optional<std::int64_t> heldPassages, std::int64_t filePassages);

// A session's rule as the database keeps it: "Laps=20", "Minutes=10", or
// empty for open practice, the words of "[Race]".
std::string sessionRuleText(const RaceRule& rule);

// A race that was reset (or closed) before its winner was in was broken
// off: its places count for nothing. Open practice is never broken off.
bool sessionAborted(const Race& race);

} // namespace timing
