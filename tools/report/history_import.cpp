/*
 * Turns one race record into what the database stores: a session start, a list of changes and a
 * session end. importedRace gives readRaceRecord two callbacks that collect passages and strikes
 * in file order while the reader builds its RaceData. The start and the final rows are then worked
 * out from that data and the first passage, so nothing is derived until the whole file has parsed.
 */
#include "report/history_import.h"

#include "report/race_csv.h"
#include "report/results.h"
#include "report/session.h"

#include "history/HistoryQueries.h"

#include "timing/records.h"

#include <algorithm>
#include <charconv>

namespace report {

namespace {

// The caller must know that from + count lies within the text. Without a leading digit the result
// stays 0.
int number(const std::string& text, std::size_t from, std::size_t count) {
    int value = 0;
    std::from_chars(text.data() + from, text.data() + from + count, value);
    return value;
}

// "2026-12-15T20:04:31.250", as the reader has checked it.
timing::LocalTime localTimeOf(const std::string& text) {
    return {number(text, 0, 4),  number(text, 5, 2),  number(text, 8, 2), number(text, 11, 2),
            number(text, 14, 2), number(text, 17, 2), number(text, 20, 3)};
}

// "2026-12-15_20-04-31.csv" or "..._2.csv": the race's start, the reset.
std::optional<std::string> startOfName(const std::string& name) {
    // 23 is the shortest full name, 19 characters of date and time plus ".csv"; testing it first
    // keeps the fixed positions below within the string.
    if (name.size() < 23 || name[4] != '-' || name[7] != '-' || name[10] != '_' ||
        name[13] != '-' || name[16] != '-')
        return std::nullopt;
    for (const std::size_t at : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
        if (name[at] < '0' || name[at] > '9')
            return std::nullopt;
    if (!timing::dateOfIso(name.substr(0, 10)))
        return std::nullopt;
    // The name has no milliseconds, so zeros complete the form of a recorded time:
    // 2026-12-15_20-04-31_2.csv gives 2026-12-15T20:04:31.000.
    return name.substr(0, 10) + "T" + name.substr(11, 2) + ":" + name.substr(14, 2) + ":" +
           name.substr(17, 2) + ".000";
}

std::string nameOf(const std::string& recorded, int car) {
    return recorded.empty() ? "Auto " + std::to_string(car) : recorded;
}

} // namespace

std::vector<history::ClassifiedRow> classifiedRows(const RaceData& race) {
    std::vector<history::ClassifiedRow> rows;
    // The kind is tested before the places, so a record with both is classified from its log.
    if (race.kind) {
        for (const timing::ClassifiedCar& car : timing::classify(sessionLogOf(race)))
            rows.push_back({car.place, car.car, nameOf(race.driverOf(car.car), car.car), car.laps,
                            car.totalTime, car.bestLap, car.finished});
        return rows;
    }
    if (race.places) {
        for (const Classified& car : classification(race))
            rows.push_back({car.place, car.car, nameOf(car.driver, car.car), car.laps,
                            car.totalTime, car.bestLap, car.finished});
        return rows;
    }
    // The place is the position in the standings, counted from 1, and no car counts as finished.
    int place = 0;
    for (const CarStanding& car : standings(race))
        rows.push_back({++place, car.car, nameOf(car.driver, car.car), car.laps, car.totalTime,
                        car.bestLap, false});
    return rows;
}

std::variant<ImportedRace, std::string> importedRace(std::istream& in,
                                                     const std::string& fileName) {
    ImportedRace imported;
    std::optional<history::Passage> first;
    std::string last;
    // What the report keeps no copy of: each passage's wall-clock time and
    // name, and where in the file a lap was taken back.
    RowsSeen seen;
    seen.passage = [&](const CsvRow& csv, const RecordRow& row) {
        history::Passage passage;
        passage.car = row.car;
        passage.driver = nameOf(csv.fields[2], row.car);
        passage.unitTime = row.unitTime;
        passage.lap = row.lap;
        passage.lapNumber = row.lapCount;
        passage.wallClock = csv.fields[0];
        last = csv.fields[0];
        // The copy must be taken before the move below empties the passage.
        if (!first)
            first = passage;
        ++imported.passages;
        imported.laps.emplace_back(std::move(passage));
    };
    seen.mark = [&](const CsvRow& csv, const timing::SessionMark& mark) {
        // Marks count too, so a session can end later than its last passage.
        last = csv.fields[0];
        if (mark.kind == timing::SessionMark::Kind::Strike && mark.unitTime)
            imported.laps.emplace_back(history::Strike{0, mark.car, *mark.unitTime, 0});
    };
    auto parsed = readRaceRecord(in, seen);
    if (auto* problem = std::get_if<std::string>(&parsed))
        return *problem;
    const RaceData& race = std::get<RaceData>(parsed);
    // Reached by a file that parsed well but has no passage, even if it has marks; the key below
    // needs one.
    if (!first)
        return std::string("kein Durchgang");
    const timing::Date evening = timing::eveningOf(localTimeOf(first->wallClock));
    history::SessionStart& start = imported.start;
    start.evening = timing::isoDate(evening);
    // The key rests on the first passage and not on the file name, so a renamed copy of a record
    // gets the same key.
    start.key = timing::sessionKey(evening, first->car, first->unitTime);
    imported.end.ended = last;
    imported.end.rows = classifiedRows(race);
    if (race.kind) {
        // The session as its marks tell it, as the live view stored it.
        const timing::SessionLog log = sessionLogOf(race);
        start.kind = history::kindName(*race.kind);
        start.rule = timing::sessionRuleText(log.session.rule());
        start.started = race.firstTime;
        imported.end.aborted = log.aborted;
        return imported;
    }
    start.kind = race.places ? "race" : "training";
    start.started =
        startOfName(std::filesystem::path(fileName).filename().string()).value_or(first->wallClock);
    // A race file in which nobody finished was broken off.
    imported.end.aborted =
        race.places && std::none_of(imported.end.rows.begin(), imported.end.rows.end(),
                                    [](const history::ClassifiedRow& row) { return row.finished; });
    return imported;
}

std::vector<std::filesystem::path> raceFilesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == ".csv" && entry.is_regular_file(error))
            files.push_back(entry.path());
    // Directory order is unspecified; sorted, names that begin with date and time come oldest
    // first.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace report
