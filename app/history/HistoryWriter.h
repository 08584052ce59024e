// The writer of the records database on the record's thread: the changes
// wait in order and go to the file in one transaction per call of flush(),
// which the owner makes at most once a second. A failed write (a full disk,
// a file another program holds too long) keeps them waiting, in order, and
// is said once until a write succeeds again, as the race files' lines do.
#pragma once

#include "history/HistoryChanges.h"
#include "history/HistoryDatabase.h"

#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace history {

class HistoryWriter {
public:
    // One status-log line, without its "Rekorde: ".
    using Report = std::function<void(const std::string& line)>;

    // The waiting changes kept while writing fails: some nine hours of
    // eight cars at a lap each four seconds. Over it the oldest passages go;
    // the sessions' starts and ends stay.
    static constexpr std::size_t MaxPending = 60000;

    HistoryWriter(std::filesystem::path folder, std::string track, Report report);

    // Opens the database; false, with its line said, when it stays closed:
    // then every change is dropped and nothing is written.
    bool open();
    bool isOpen() const { return db_.isOpen(); }

    void add(Change change);
    // Everything waiting, in one transaction. True when nothing waits.
    bool flush();
    std::size_t pending() const { return pending_.size(); }

    std::vector<timing::LapMark> bests() { return db_.bests(); }
    HistoryDatabase& database() { return db_; }

private:
    std::filesystem::path folder_;
    std::string track_;
    Report report_;
    HistoryDatabase db_;
    bool opened_ = false; // open() was called
    std::deque<Change> pending_;
    bool failing_ = false; // the failure line is out
};

} // namespace history
