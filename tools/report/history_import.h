// A race file read for the records database: its session (known again by
// its first passage), every passage as it was recorded, and its final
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
    std::vector<history::Passage> passages;
    history::SessionEnd end;
};

// The race of a record's text, or why it is none ("Zeile N: ..."). The
// file's name gives the session's start when it has the record's form
// (2026-12-15_20-04-31.csv); else the first passage does. A file without a
// passage is no session: an error too.
std::variant<ImportedRace, std::string> importedRace(std::istream& in, const std::string& fileName);

// The classification rows of a record, as the report prints them: the
// final classification of a race that ended, else the standings, each car
// by the name it was last recorded with ("Auto N" without one).
std::vector<history::ClassifiedRow> classifiedRows(const RaceData& race);

// The race files of a folder (*.csv), by name.
std::vector<std::filesystem::path> raceFilesIn(const std::filesystem::path& folder);

} // namespace report
