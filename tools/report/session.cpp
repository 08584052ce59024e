/*
 * Turns race records into classified sessions and into the printed report of a whole evening. Each
 * record is first replayed into a timing::SessionLog, passages before marks, and timing::classify
 * ranks the cars from that log, so the tables here only format what the timing code decides. The
 * same log feeds both the table of a run and the compact result that timing::eveningTable adds up
 * over the runs. Files are handled in the order given, which also numbers the runs.
 */
#include "report/session.h"

#include "report/shown_text.h"
#include "report/text_table.h"
#include "timing/programme.h"
#include "timing/race.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>

namespace report {

namespace {

// An unnamed car becomes "Auto 3", say. Control characters are escaped here, so the names that
// pass through sessionResultOf into the evening table are printed there without a second escaping.
std::string driverOf(const RaceData& race, int car) {
    const std::string& name = race.driverOf(car);
    return name.empty() ? "Auto " + std::to_string(car) : escapedControls(name);
}

std::string kindText(timing::SessionKind kind) {
    switch (kind) {
    case timing::SessionKind::Training:
        return "Training";
    case timing::SessionKind::Qualifying:
        return "Qualifying";
    case timing::SessionKind::Race:
        return "Rennen";
    }
    // Reached only by a value outside the enumerators; without it the function would end without
    // returning a string.
    return {};
}

} // namespace

timing::SessionLog sessionLogOf(const RaceData& race) {
    timing::SessionLog log;
    // The kind in the header wins. A file without one is a race if it has the place column, else a
    // training.
    log.session.kind =
        race.kind.value_or(race.places ? timing::SessionKind::Race : timing::SessionKind::Training);
    std::array<std::optional<std::int32_t>, 8> previous{};
    // front() on an empty vector is undefined, so a record without passages starts from 0.
    const std::int32_t first = race.rows.empty() ? 0 : race.rows.front().unitTime;
    for (const RecordRow& row : race.rows) {
        const std::int64_t at = timing::lapDifference(row.unitTime, first);
        // A reference, so that the assignment at the end of the turn stores this row's time for
        // the car's next one. Take passages at 10000 and 25000 with a lap of 6000: the difference
        // of 15000 does not match, so a passage at 25000 - 6000 = 19000 is logged before the row's
        // own. That subtraction is done unsigned, where it wraps instead of overflowing.
        std::optional<std::int32_t>& before = previous.at(row.car - 1u);
        // The record leaves out a passage that completed no lap (the unit's
        // clock went back); the lap after it, timed from it, tells where it was.
        if (before && row.lap && row.lapCount >= 1 &&
            timing::lapDifference(row.unitTime, *before) != *row.lap)
            log.passages.push_back(timing::LoggedPassage{
                row.car, std::int32_t(std::uint32_t(row.unitTime) - std::uint32_t(*row.lap)), false,
                false, at});
        log.passages.push_back(timing::LoggedPassage{row.car, row.unitTime, true, false, at});
        before = row.unitTime;
    }
    // Applied once all rows are in the log, so no mark meets a log that holds only part of the
    // passages.
    for (const timing::SessionMark& mark : race.marks)
        timing::applyMark(log, mark);
    if (!race.kind && race.places) {
        // An older race file: its rule is not in it, its places are. A rule
        // of as many laps as the winner drove ends it where it ended.
        std::int32_t winnerLaps = 0;
        for (const RecordRow& row : race.rows)
            if (row.place == 1)
                winnerLaps = row.lapCount;
        // A winner placed on lap 30 gives a rule of 30 laps; the rule is never below one.
        log.session.laps = std::max(1, winnerLaps);
    }
    return log;
}

std::string sessionTable(const std::vector<timing::ClassifiedCar>& classified, const RaceData& race,
                         timing::SessionKind kind) {
    const bool isRace = kind == timing::SessionKind::Race;
    std::vector<std::vector<std::string>> cells{
        {"Platz", "Fahrer", "Runden", isRace ? "Gesamtzeit [s]" : "Beste Runde [s]",
         isRace ? "Rückstand" : "Abstand", isRace ? "Beste Runde [s]" : "", "Strafen"}};
    for (const timing::ClassifiedCar& c : classified) {
        std::string penalties;
        for (const std::string& p : c.penalties)
            penalties += (penalties.empty() ? "" : ", ") + escapedControls(p);
        // The general reason stands in only when no penalty is listed, so a jump start never
        // leaves the cell empty.
        if (c.jumpStart && penalties.empty())
            penalties = timing::JumpStartReason;
        const std::string best = c.bestLap ? secondsText(*c.bestLap) : "-";
        const std::string gap = c.gap ? timing::gapText(c.gap, ".") : "-";
        cells.push_back({std::to_string(c.place), driverOf(race, c.car), std::to_string(c.laps),
                         isRace ? secondsText(double(c.totalTime)) : best,
                         isRace && !c.finished ? timing::NotFinishedText : gap, isRace ? best : "",
                         penalties});
    }
    // Outside a race the best lap already fills column 3, and column 5 was left blank to keep the
    // rows alike. It goes from the header too, which is the first row of cells.
    for (auto& row : cells)
        if (!isRace)
            row.erase(row.begin() + 5);
    // One flag per column left, seven for a race and six otherwise, true for the driver and the
    // penalties. A change to the columns has to be made here as well.
    return textTable(cells, isRace
                                ? std::vector<bool>{false, true, false, false, false, false, true}
                                : std::vector<bool>{false, true, false, false, false, true});
}

timing::SessionResult sessionResultOf(const RaceData& race) {
    const timing::SessionLog log = sessionLogOf(race);
    timing::SessionResult result;
    result.kind = log.session.kind;
    result.aborted = log.aborted;
    for (const timing::ClassifiedCar& c : timing::classify(log))
        result.entries.push_back({driverOf(race, c.car), c.place, c.finished, c.bestLap});
    return result;
}

std::string eveningReport(const std::vector<EveningFile>& files) {
    std::string text;
    std::vector<timing::SessionResult> results;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const RaceData& race = files[i].race;
        const timing::SessionLog log = sessionLogOf(race);
        // Without a kind in the file the rule in the log is at best derived from the places, so
        // the heading names the kind alone.
        std::string heading =
            "Lauf " + std::to_string(i + 1) + " von " + std::to_string(files.size()) + " · " +
            (race.kind ? timing::sessionText(log.session) : kindText(log.session.kind)) + " · " +
            escapedControls(files[i].name);
        if (log.aborted)
            heading += " · abgebrochen";
        text += heading + "\n" + sessionTable(timing::classify(log), race, log.session.kind) + "\n";
        results.push_back(sessionResultOf(race));
    }
    const std::vector<timing::EveningRow> table = timing::eveningTable(results);
    std::vector<std::vector<std::string>> cells{
        {"Platz", "Fahrer", "Punkte", "Siege", "Rennen", "Beste Runde [s]"}};
    for (std::size_t i = 0; i < table.size(); ++i) {
        const timing::EveningRow& r = table[i];
        cells.push_back({std::to_string(i + 1), r.driver, std::to_string(r.points),
                         std::to_string(r.wins), std::to_string(r.races),
                         r.bestLap ? secondsText(*r.bestLap) : "-"});
    }
    text += "Der Abend\n" + textTable(cells, {false, true, false, false, false, false});
    // A driver without a best lap compares as INT32_MAX and loses to any real time; of equal times
    // the one higher in the table is taken.
    const auto fastest = std::min_element(
        table.begin(), table.end(), [](const timing::EveningRow& a, const timing::EveningRow& b) {
            return a.bestLap.value_or(INT32_MAX) < b.bestLap.value_or(INT32_MAX);
        });
    // An empty table yields end(), and a table without a single best lap yields a row with none;
    // both leave the line out.
    if (fastest != table.end() && fastest->bestLap)
        text += "\nSchnellste Runde des Abends: " + fastest->driver + ", " +
                secondsText(*fastest->bestLap) + " s\n";
    return text;
}

} // namespace report
