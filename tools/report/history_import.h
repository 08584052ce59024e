// A race file read for the records database: its session (known again by
// its first passage, as the live view knows it), every passage as it was
// recorded with the laps taken back among them, and its final
// classification by the report's own rules, so the database and the report
// of the same file agree.
#pragma once

#include "history/HistoryChanges.h"
#include "report/race_csv.h"

#include <filesystem>
#include <istream>
#include <string>
#include <variant>
#include <vector>

namespace report {

struct ImportedRace {
    history::SessionStart start;
    // The passages and, for a session of the programme, each lap taken back
    // where its mark stands: the database strikes it as the live view does.
    std::vector<history::Change> laps;
    std::size_t passages = 0;
    history::SessionEnd end;
};

// The race of a record's text, or why it is none ("Zeile N: ..."). A
// session of the programme has its kind, its rule and its classification
// from its marks, its start at its first row; an older file is a race with
// the place column, else training, and the file's name gives its start when
// it has the record's form (2026-12-15_20-04-31.csv), else the first
// passage does. A file without a passage is no session: an error too.
std::variant<ImportedRace, std::string> importedRace(std::istream& in, const std::string& fileName);

// The classification rows of a record, as the report prints them: a
// session's by its log, the final classification of an older race that
// ended, else the standings, each car by the name it was last recorded with
// ("Auto N" without one).
std::vector<history::ClassifiedRow> classifiedRows(const RaceData& race);

// The race files of a folder (*.csv), by name.
std::vector<std::filesystem::path> raceFilesIn(const std::filesystem::path& folder);

} // namespace report
