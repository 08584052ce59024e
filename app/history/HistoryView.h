// The records across evenings as a view of the poll cycle: it follows the
// same passages and resets as the race record and hands each session to
// the database on the record's thread; it keeps the track's figures in
// memory (read once at the start, there too) and moves them with every lap,
// so that the page and the speech ask it, during a tick, whether a lap was
// a personal best of every evening or the track record, and what the old
// figure was. A lap taken back ("Runde streichen") is marked in the file,
// and the figures are read from it anew, so that a ghost that beat a record
// leaves the figures, the board's top ten and the report. Without a record
// folder it does nothing at all.
#pragma once

#include "history/HistoryDatabase.h"
#include "history/HistoryThread.h"

#include "timing/evening.h"
#include "timing/race.h"
#include "timing/records.h"
#include "timing/run_events.h"

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace history {

struct HistorySettings {
    std::filesystem::path folder; // "[Record] Folder="; empty: off
    std::string track = DefaultTrack;
    timing::RaceRule rule; // "[Race]": the sessions' default kind and rule
};

// "Rekorde: <line>", as the status log shows it.
std::string historyStatusLine(const std::string& line);

class HistoryView : public timing::RunView, public timing::RecordsNews {
public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;
    using Report = HistoryThread::Report;

    // report gets each status-log line (without "Rekorde: ") on this
    // object's thread.
    HistoryView(const HistorySettings& settings, Report report,
                WallClock wallClock = std::chrono::system_clock::now);
    ~HistoryView() override;

    bool enabled() const { return thread_ != nullptr; }

    // The kind and rule of the sessions from the next reset on (a race
    // director's choice). By default a race when "[Race]" sets one, else
    // training.
    void setSession(timing::SessionKind kind, const std::string& rule);

    void lap(const timing::LapEvent& event) override;
    void reset(const timing::ResetEvent& event) override;
    // The ghost is marked in the file (or before it gets there); once that
    // is written, the figures come back from the file, with the laps judged
    // since taken in again.
    void struck(const timing::StrikeEvent& event) override;
    // Ends the session that runs (the window closes), with the race as it
    // stands, and writes what waits, waiting at most
    // HistoryThread::ClosePatience.
    void closing(const timing::Race& current) override;

    // What the car's latest passage did to the figures: none for a passage
    // that completed no lap, and before its first lap of this session.
    std::optional<timing::RecordNews> newsOf(int car) const override;
    std::optional<timing::LapMark> bestOf(const std::string& driver) const {
        return records_.bestOf(driver);
    }
    std::optional<timing::LapMark> trackRecord() const { return records_.record(); }
    std::vector<timing::LapMark> topTen() const override { return records_.top(); }
    // Whether the figures of earlier evenings have arrived.
    bool loaded() const { return loaded_; }
    // Whether the figures are read again since the latest strike (true
    // when none waits).
    bool refigured() const { return !refiguring_; }
    // Called once the figures of earlier evenings have arrived, and again
    // whenever a strike moved them (the page shows the top ten then).
    void whenLoaded(std::function<void()> loaded) { whenLoaded_ = std::move(loaded); }

    // For the close and tests: every change handed over is written.
    bool caughtUp(std::chrono::milliseconds limit);

private:
    void figures(const std::vector<timing::LapMark>& bests, int asked);
    // The classification a session ends with: the race's, or in open
    // practice the standings of the recorded passages.
    std::vector<timing::Placing> placingsOf(const timing::Race& race) const;
    void endSession(const timing::Race& race);
    timing::LocalTime localTime() const;
    std::string now() const;

    WallClock wallClock_;
    struct Minute {
        std::int64_t number = std::numeric_limits<std::int64_t>::min(); // since the epoch
        timing::LocalTime start;                                        // its local time
    };
    mutable Minute minute_;
    timing::RaceRule rule_;
    timing::SessionKind kind_ = timing::SessionKind::Training;
    std::string ruleText_;
    timing::TrackRecords records_;
    bool loaded_ = false;
    std::function<void()> whenLoaded_;
    // The strikes that asked for the figures, and the laps judged since the
    // latest of them: taken again into the figures read once it is written
    // (those already in the file only equal themselves). Kept only while
    // figures are awaited: the strike is rare, the passage costs nothing.
    int strikes_ = 0;
    bool refiguring_ = false;
    std::vector<timing::LapMark> sinceStrike_;

    SessionNumber sessions_ = 0; // the current session's number; 0: none yet
    bool sessionOpen_ = false;   // its start is handed over (it has a passage)
    std::string sessionStarted_; // the reset's moment
    // The race's start: the session's first passage on the unit's clock.
    std::optional<std::int32_t> raceStart_;
    timing::Date evening_;
    struct CarSeen {
        std::string driver;
        std::optional<timing::CarResult> latest; // after its latest recorded passage
        std::optional<timing::RecordNews> news;
    };
    std::array<CarSeen, 9> cars_{}; // by car number, 1 to 8
    std::unique_ptr<HistoryThread> thread_;
};

} // namespace history
