// The bridge between the main window and the race record: the record the
// window registers as a view of the run, on a thread of its own, reporting
// its failures in the status log.
#pragma once

#include "timing/cars.h"
#include "timing/run_events.h"
#include "timing/session_record.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class LogPane;
class QThread;
class RecordWorker;
struct RecordOutlet;

// Every call of the file system the record makes (the folder and the file
// made, each line written, the sync) runs on the record's thread: a disk
// that does not answer (a network or FUSE mount whose server hangs) holds
// that thread only, while the connect, the ticks and the resets go on.
// The window's calls hand their passage over with the moment it was
// recorded, in order; the record writes them whenever the disk answers.
class RecordThread : public timing::RunView {
public:
    // How long the window's close waits for the last lines to be written.
    // A disk that takes longer is left to finish on its own: the window
    // closes, and says which folder did not answer.
    static constexpr std::chrono::milliseconds ClosePatience{3000};

    // An empty folder switches the record off.
    RecordThread(const std::string& folder, LogPane& statusLog);
    RecordThread(const RecordThread&) = delete;
    RecordThread& operator=(const RecordThread&) = delete;
    ~RecordThread() override;

    // The files from the next startRace() on carry a race's final places.
    void withPlaces();
    void startRace();
    // The marks of the race director's side, in order, for the current
    // session's file.
    void marks(std::vector<timing::SessionMark> marks);
    // Every passage that made a lap (or started the first), with its place
    // when it finished the car's race; a reset starts the next file. In an
    // evening of sessions, only a session's passages are recorded, and a
    // reset between sessions starts none.
    void lap(const timing::LapEvent& passage) override;
    // The places the end of the race made final, a place line each.
    void tick(const timing::TickEvent& tick) override;
    // A race the reset breaks off ends its file with the line that says so.
    void reset(const timing::ResetEvent& reset) override;
    void closing(const timing::Race& race) override;
    // The race was broken off by a reset or the window's close before it
    // had a winner: its file ends with a line that says so
    // (record::RaceRecord::abort), written after every passage handed over
    // before. Call it before the reset's startRace() or the close's finish().
    void abort();
    // Writes what is pending, syncs and closes, waiting at most
    // ClosePatience for the disk.
    void finish();
    // Whether every call handed over so far is done, waiting at most limit.
    bool caughtUp(std::chrono::milliseconds limit);

private:
    // The race as it stood when a reset or the close ended it: the abort
    // when it had no winner yet, else the places it left open.
    void endRace(timing::Race race);

    std::string folder_;
    std::shared_ptr<RecordOutlet> outlet_;
    QThread* thread_ = nullptr;
    RecordWorker* worker_ = nullptr; // lives on thread_
    bool stuck_ = false;             // a finish that the disk did not let end
};

// The window's record of the given folder (empty: switched off); its failure
// lines go to the status log and to standard error.
std::unique_ptr<RecordThread> makeRaceRecord(const std::string& folder, LogPane& statusLog);

// A failure of the record: "Rennprotokoll: <reason>" in the status log and
// "ovalis: race record: <reason>" on standard error.
void reportRecordFailure(LogPane& statusLog, const std::string& reason);
