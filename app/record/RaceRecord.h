// The race record: every recorded passage as one line of a CSV file, one
// file per race, written so that a killed program costs at most the passage
// being written, and a lost power supply at most the last second.
//
// Each line goes to the file with one write() as the passage is recorded; no
// buffer of ours holds it back. fdatasync follows at most once a second, on a
// timer after the tick, so the tick never waits for the disk. A line that
// cannot be written (no folder, a full disk, a write error) stays pending,
// in order, and is written as soon as writing works again; the file stays a
// prefix of the lines in the order they were recorded. A failure is reported
// once per race.
#pragma once

#include "race_record_line.h"

#include <QTimer>

#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>

namespace record {

class RaceRecord {
public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;
    using Report = std::function<void(const std::string& line)>;

    // The pending lines kept while writing fails: about two hours of
    // passages at the poll cycle's fastest (one per 400 ms tick, ~60 bytes).
    static constexpr std::size_t MaxPendingBytes = 1 << 20;
    static constexpr int SyncIntervalMs = 1000;

    // An empty folder switches the record off: nothing is ever written.
    // report gets each failure line ("Rennprotokoll: " and the reason).
    RaceRecord(std::filesystem::path folder, Report report,
               WallClock wallClock = std::chrono::system_clock::now);
    RaceRecord(const RaceRecord&) = delete;
    RaceRecord& operator=(const RaceRecord&) = delete;
    ~RaceRecord();

    bool enabled() const { return !folder_.empty(); }

    // Ends the current file and starts the next: named after this moment,
    // with the header line. The folder is created if it is missing.
    void startRace();
    // One recorded passage: the car's record right after its evaluation and
    // the driver name shown for it.
    void passage(int car, const timing::TCars& record, const std::string& driver);
    // Writes what is pending, syncs and closes; a file without a passage is
    // removed. Called when the window closes; startRace() does it too.
    void finish();

    // Another attempt at writing what is pending, then the sync if one is
    // due; the timer calls it.
    void retry();

    // The current race's file; empty before the first race.
    const std::filesystem::path& file() const { return path_; }
    std::size_t pendingBytes() const { return pendingBytes_; }
    int syncCount() const { return syncs_; }

private:
    void queue(std::string line);
    bool writePending();
    bool openFile();
    void sync();
    void scheduleSync();
    void closeFile();
    void fail(const std::string& reason);

    std::filesystem::path folder_;
    Report report_;
    WallClock wallClock_;
    QTimer timer_;

    bool raceOpen_ = false;
    timing::LocalTime raceStart_;
    std::filesystem::path path_;
    int fd_ = -1;
    std::size_t bytesInFile_ = 0;
    std::size_t headerSize_ = 0;
    std::deque<std::string> lines_; // pending, oldest first
    std::size_t frontWritten_ = 0;  // bytes of lines_.front() already in the file
    std::size_t pendingBytes_ = 0;
    bool failing_ = false;  // the last attempt failed: retry on the timer only
    bool reported_ = false; // this race's failure line is out
    bool unsynced_ = false;
    std::chrono::steady_clock::time_point lastSync_{};
    int syncs_ = 0;
    timing::RecordLaps laps_;
};

} // namespace record
