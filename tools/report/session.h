// A session of the programme read back from its race file: its log, and
// with it the classification the page showed (one rule in timing/), and
// the evening several files make.
#pragma once

#include "report/race_csv.h"
#include "timing/classification.h"
#include "timing/evening.h"
#include "timing/session_log.h"

#include <string>
#include <vector>

namespace report {

// The log the file keeps: its passages and its marks. A file of no
// programme is a session too: a race if it has the place column (its rule
// unknown: its places decide who finished), else open training.
timing::SessionLog sessionLogOf(const RaceData& race);

// The session's classification as a text table: a race by laps and time,
// training and qualifying by best lap; penalties with their reasons.
std::string sessionTable(const std::vector<timing::ClassifiedCar>& classified, const RaceData& race,
                         timing::SessionKind kind);

// One file of an evening, read.
struct EveningFile {
    std::string name; // as given, for the heading
    RaceData race;
};

// Each session's result, the evening's table (points 10-8-6-5-4-3-2-1 per
// race, wins, races) and each driver's best lap of the evening.
std::string eveningReport(const std::vector<EveningFile>& files);

// The session's result for the evening's table, named as the file names
// the drivers ("Auto 3" for a car without a name).
timing::SessionResult sessionResultOf(const RaceData& race);

} // namespace report
