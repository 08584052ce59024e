// The bridge between the main window and the race record: the record the
// window owns, reporting its failures in the status log.
#pragma once

#include <memory>
#include <string>

class LogPane;
namespace record {
class RaceRecord;
}

// The window's record of the given folder (empty: switched off); its failure
// lines go to the status log and to standard error.
std::unique_ptr<record::RaceRecord> makeRaceRecord(const std::string& folder, LogPane& statusLog);

// A failure of the record: "Rennprotokoll: <reason>" in the status log and
// "ovalis: race record: <reason>" on standard error.
void reportRecordFailure(LogPane& statusLog, const std::string& reason);
