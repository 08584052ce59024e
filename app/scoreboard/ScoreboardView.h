// The live standings page as a view of the run: the page's server, and
// what the page shows of the race, kept from the run's events (each car's
// result, its charted laps, the race, the previous race's result). What the
// page shows of the window itself (the names, the link, the banner) it asks
// the window for whenever it pushes a state.
#pragma once

#include "scoreboard/RecordsShown.h"
#include "scoreboard/State.h"
#include "scoreboard/server/Limits.h"
#include "timing/lap_history.h"
#include "timing/race.h"
#include "timing/race_control.h"
#include "timing/run_events.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace scoreboard {

class Server;

// The window's part of a state, as the window shows it now.
struct WindowShown {
    // By car number, each car's name as every view names it (driverName).
    std::array<QString, timing::LastCar + 1> names;
    QString link; // the link's line, as the status bar shows it
    bool linkLost = false;
    QString banner;       // why the timing stands still; empty while it runs
    std::int64_t now = 0; // the race's clock
};

class ScoreboardView : public timing::RunView {
public:
    using Shown = std::function<WindowShown()>;

    // race: the run's race when the page begins to follow it.
    ScoreboardView(std::string decimalSeparator, const Limits& limits, const timing::Race& race,
                   Shown shown);
    ~ScoreboardView() override;

    Server& server() { return *server_; }

    // The records across evenings, whose view takes each passage before
    // this one: the top ten between sessions and a lap's record news.
    void setRecords(const timing::RecordsNews* records) { records_ = records; }

    // Pushes the state as it stands now: after a change of the window's part.
    void publish();

    // The evening's programme on the board, from the race control as it
    // stands at each state; none (the default) is the plain board. The
    // control outlives the view, or is unfollowed first. A change of the
    // control between passages (the lights, a press on the race director's
    // page) reaches the board with the next tick.
    void followEvening(const timing::RaceControl* control);
    const timing::RaceControl* followed() const { return evening_; }

    void lap(const timing::LapEvent& passage) override;
    void reset(const timing::ResetEvent& reset) override;
    void timingStep(timing::TimingWatch::Step) override { publish(); }
    void tick(const timing::TickEvent& tick) override;
    void struck(const timing::StrikeEvent& struck) override;

private:
    // The race beside the table, and the table in the race's order once
    // the winner is in.
    void showRace(Snapshot& snapshot, std::int64_t now) const;
    // Before the race's first lap is done, and once it is over.
    bool betweenSessions() const;
    std::vector<RacePlace> placesOf(const std::vector<timing::Placing>& placings, bool all) const;
    // What of the evening the board shows changed since the latest state.
    bool eveningMoved(std::int64_t now);

    std::string decimalSeparator_;
    std::unique_ptr<Server> server_;
    Shown shown_;
    quint64 version_ = 0;
    bool started_ = false; // a reset has been seen; before it the table holds zeros
    std::array<timing::CarResult, timing::LastCar + 1> results_{};
    timing::LapHistory chart_;
    timing::Race race_;
    std::array<QString, timing::LastCar + 1> shownNames_; // as the latest state named them
    std::optional<LastRace> lastRace_;
    const timing::RaceControl* evening_ = nullptr;
    std::vector<long long> eveningShown_; // the evening's marks at the latest state
    bool lastLapShown_ = false;           // the state being made shows the last lap's line
    const timing::RecordsNews* records_ = nullptr;
    RecordNewsBoard recordNews_{decimalSeparator_};
};

} // namespace scoreboard
