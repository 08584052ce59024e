// The records database's writer on a thread of its own, with the race
// record's rule: every call of the file system (the open and its checks,
// each transaction) runs there, so a disk that does not answer holds that
// thread only and never the window's. The window hands its changes over in
// order; they are written once a second at most, in one transaction.
#pragma once

#include "history/HistoryChanges.h"

#include "timing/records.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QThread;

namespace history {

class HistoryWorker;
struct HistoryOutlet;

class HistoryThread {
public:
    // How often the waiting changes go to the file, at most: a killed
    // program loses at most this much of the evening.
    static constexpr std::chrono::milliseconds BatchInterval{1000};
    // How long the close waits for the last changes to be written; a disk
    // that takes longer is left to finish on its own.
    static constexpr std::chrono::milliseconds ClosePatience{3000};

    // Status-log lines (without "Rekorde: ") and the track's figures once
    // the open has read them (asked 0), and again once a strike that asked
    // for them is written (its number); both called on the thread that made
    // this object, from its event loop, and never after it is gone.
    using Report = std::function<void(const std::string& line)>;
    using Loaded = std::function<void(std::vector<timing::LapMark> bests, int asked)>;

    HistoryThread(std::filesystem::path folder, std::string track, Report report, Loaded loaded);
    HistoryThread(const HistoryThread&) = delete;
    HistoryThread& operator=(const HistoryThread&) = delete;
    ~HistoryThread();

    // A strike is written at once, not with the second's batch: the next
    // lap is to be judged against the figures without the ghost.
    void add(Change change);
    // Whether every change handed over so far is written (or dropped, with
    // the database closed), waiting at most limit. For the close and tests.
    bool caughtUp(std::chrono::milliseconds limit);
    // Writes what waits and closes the file, waiting at most ClosePatience.
    // False when the disk did not let it end in time.
    bool finish();

private:
    std::shared_ptr<HistoryOutlet> outlet_;
    QThread* thread_ = nullptr;
    HistoryWorker* worker_ = nullptr; // lives on thread_
    bool stuck_ = false;
    bool finished_ = false;
};

} // namespace history
