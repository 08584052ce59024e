// The race record: every recorded passage as one line of a CSV file, one
// file per race, written so that a killed program costs at most the passage
// being written, and a lost power supply at most the last second.
//
// Each line goes to the file with one write as the passage is recorded; no
// buffer of ours holds it back. The sync to the disk follows at most once a
// second, at a call the owner schedules after the tick, so the tick never
// waits for the disk. A line that cannot be written (no folder, a full
// disk, a write error) stays pending, in order, and is written as soon as
// writing works again. Every file begins with the header line, followed by
// whole lines in the order they were recorded. A failure is reported once
// per race.
//
// No toolkit here: the owner supplies the clocks and the scheduler, so that
// the same code runs on Windows and tests drive time by hand.
#pragma once

#include "record/RecordFile.h"
#include "timing/race_record_line.h"
#include "timing/run_events.h"
#include "timing/session_record.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace record {

class RaceRecord {
public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;
    using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;
    // Asks the owner to call retry() once, after the delay. A new request
    // replaces one that has not run yet (a restarted single-shot timer).
    using Scheduler = std::function<void(std::chrono::milliseconds delay)>;
    using Report = std::function<void(const std::string& reason)>;

    // Without a scheduler nothing is retried or synced on its own: the
    // owner calls retry() itself.
    struct Surroundings {
        Scheduler schedule;
        WallClock wallClock = std::chrono::system_clock::now;
        SteadyClock steadyClock = std::chrono::steady_clock::now;
    };

    // The pending lines kept while writing fails: about two hours of
    // passages at the poll cycle's fastest (one per 400 ms tick, ~60 bytes).
    static constexpr std::size_t MaxPendingBytes = 1 << 20;
    static constexpr std::chrono::milliseconds SyncInterval{1000};

    // An empty folder switches the record off: nothing is ever written.
    // report gets the reason of each failure, in German, as the status line
    // after "Rennprotokoll: " shows it.
    RaceRecord(std::filesystem::path folder, Report report, Surroundings surroundings);
    RaceRecord(const RaceRecord&) = delete;
    RaceRecord& operator=(const RaceRecord&) = delete;
    ~RaceRecord();

    bool enabled() const { return !folder_.empty(); }

    // Ends the current file and starts the next: named after this moment,
    // with the header line. The folder is created if it is missing.
    void startRace();
    // A session of the programme: the same as startRace(), the file named
    // and headed with the session's kind (timing/session_record.h), its
    // passages and marks in the session's rows.
    void startSession(timing::SessionKind kind);
    // A mark of the race director's side, in its place among the passages.
    void mark(const timing::SessionMark& mark);
    // The files from the next startRace() on carry a race's final places:
    // one more column, "place".
    void withPlaces();
    // One recorded passage: the car's record right after its evaluation, the
    // lap that evaluation returned, the driver name shown for it, and the
    // car's final place when this passage finished its race.
    void passage(int car, const timing::TCars& record, std::int32_t lap, const std::string& driver,
                 std::optional<int> place = std::nullopt);
    // The same from the run's event of the passage: its driver name (the
    // one the page shows, so that the report names every car as the page
    // did), its place in the race when it is final, whether it came after
    // the car's finish, and a place line (timing::placeLine) for each other
    // place that became final with it.
    void passage(const timing::LapEvent& passage);
    // Places that became final without a passage (the race ended on the
    // quiet after the winner, or by a reset or the close after the winner):
    // a place line each, named as the car finished when final.driver is
    // empty.
    void places(const std::vector<timing::FinalPlace>& finals);
    // Writes what is pending, syncs and closes; a file without a passage is
    // removed. Called when the window closes; startRace() does it too.
    void finish();
    // The race was broken off: a reset or the window's close ended it before
    // it had a winner. Its file gets one last line that says so (see
    // timing::abortedLine), then it is finished as by finish(); passages
    // until the next startRace() are not recorded. Only a race's files
    // (withPlaces) get the line, and only after a passage: a race without
    // one still leaves no file.
    void abort();

    // The scheduled call: another attempt at writing what is pending, then
    // the sync, with the check that the file is still there.
    void retry();

    // The current race's file; empty until one could be made for it.
    const std::filesystem::path& file() const { return path_; }
    // Bytes of passage lines waiting to be written.
    std::size_t pendingBytes() const { return pendingBytes_; }
    int syncCount() const { return syncs_; }

private:
    void begin(std::optional<timing::SessionKind> session);
    void queue(std::string line);
    void queuePlace(const timing::FinalPlace& final, const timing::LocalTime& at);
    bool writePending();
    bool writeSome(std::string_view bytes, std::size_t& done);
    bool openFile();
    void sync();
    bool keepsItsName();
    void scheduleWake();
    void fail(const std::string& reason);

    std::filesystem::path folder_;
    Report report_;
    Surroundings surroundings_;

    bool raceOpen_ = false;
    timing::LocalTime raceStart_;
    std::filesystem::path path_;
    RecordFile file_;
    std::string header_;
    bool places_ = false;
    std::optional<timing::SessionKind> session_; // the current file's, for a session's file
    std::string sessionHeader_;
    const std::string& header() const { return session_ ? sessionHeader_ : header_; }
    std::size_t headerWritten_ = 0; // of the current file
    std::size_t linesInFile_ = 0;   // whole passage lines in the current file
    bool passed_ = false;           // a passage was recorded in this race
    std::array<std::string, timing::LastCar + 1> finishDrivers_; // of this race
    std::deque<std::string> lines_;                              // pending, oldest first
    std::size_t frontWritten_ = 0; // bytes of lines_.front() already in the file
    std::size_t pendingBytes_ = 0;
    std::deque<std::string> unconfirmed_; // written since the file was last seen under its name
    bool failing_ = false;                // the last attempt failed: retry on the schedule only
    bool reported_ = false;               // this race's failure line is out
    bool lossReported_ = false;
    bool unsynced_ = false;
    bool wakePending_ = false;
    std::optional<std::chrono::steady_clock::time_point> lastSync_;
    int syncs_ = 0;
};

} // namespace record
