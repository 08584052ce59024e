/*
 * Turns the race control's state at one moment into the finished texts of a board and keeps
 * nothing between calls. sessionBoard chooses the head line's detail by the session's state, then
 * the classification: from the running log while the programme is live, else from the latest ended
 * session. A session that waits gets no classification of its own, but the previous session's
 * result beside it. The helpers build the rows for cars, grid and evening table, and all of them
 * take names through nameOf, so a car reads the same everywhere.
 */
#include "timing/session_board.h"

#include "timing/board_text.h"

#include <algorithm>

namespace timing {

namespace {

const char* kindText(SessionKind kind) {
    switch (kind) {
    case SessionKind::Training:
        return "Training";
    case SessionKind::Qualifying:
        return "Qualifying";
    case SessionKind::Race:
        return "Rennen";
    }
    return "";
}

std::string nameOf(const DriverNames& names, int car) {
    // The range check has to come first, as it guards the array access. A car outside the table,
    // or one with an empty name, falls through to its number: car 3 reads "Auto 3".
    if (isTableCar(car) && !names[std::size_t(car)].empty())
        return names[std::size_t(car)];
    return "Auto " + std::to_string(car);
}

// "10 Runden", "3 Minuten"; empty for open training.
std::string amountText(const Session& session) {
    // The amount is what remains of sessionText after the kind and one blank: "Rennen 10 Runden"
    // less the 6 characters of "Rennen" and the blank gives "10 Runden". This holds only while
    // sessionText begins with the very word kindText returns, so the two must change together.
    const std::string whole = sessionText(session);
    const std::string kind = kindText(session.kind);
    return whole.size() > kind.size() ? whole.substr(kind.size() + 1) : std::string();
}

// What follows the session's kind in the head line while it runs.
struct Running {
    std::string text;
    std::optional<std::int64_t> remaining; // the clock runs: text is "noch m:ss"
};

Running runningText(const RaceControl& control, RaceControl::Millis now) {
    const Session& session = control.programme().session();
    const Race& race = control.race();
    const RacePhase phase = race.phase();
    if (session.kind == SessionKind::Race && session.laps > 0) {
        // The leader's lap is capped at the distance: in a race of 10 laps a leaderLap of 11 still
        // reads "Runde 10 von 10". In any other phase the race's own line stands here.
        if (phase == RacePhase::Running)
            return {"Runde " + std::to_string(std::min(race.leaderLap(), session.laps)) + " von " +
                        std::to_string(session.laps),
                    std::nullopt};
        return {raceLine(race, now), std::nullopt};
    }
    // Neither laps of a race nor minutes: the empty text leaves the head line at its stem.
    if (session.minutes <= 0)
        return {};
    // The one branch that sets remaining, and so the one that lets the page count down. A clock
    // with no value reads as 0 left.
    if (phase == RacePhase::Running || phase == RacePhase::Practice) {
        const std::int64_t left = control.remaining(now).value_or(0);
        return {"noch " + minutesText(left), left};
    }
    // A timed race whose phase is neither of the two above still has something to tell through
    // raceLine; a training or qualifying just reports that its time is up.
    if (session.kind == SessionKind::Race)
        return {raceLine(race, now), std::nullopt};
    return {"Zeit abgelaufen", std::nullopt};
}

std::vector<BoardCar> boardCars(const std::vector<ClassifiedCar>& classified,
                                const DriverNames& names, const std::string& separator) {
    std::vector<BoardCar> cars;
    for (const ClassifiedCar& c : classified)
        cars.push_back(BoardCar{c.place, c.car, nameOf(names, c.car), int(c.laps),
                                c.bestLap ? fixedSecondsText(*c.bestLap, separator) : std::string(),
                                fixedGapText(c.gap, separator), c.penalties, c.finished});
    return cars;
}

// Before a race: the order of the latest qualifying that was not broken off.
std::vector<int> gridBefore(const RaceControl& control) {
    if (!control.programme().gridFrom())
        return {};
    const std::vector<SessionLog>& ended = control.ended();
    // Counts down from the newest session. The test comes before the decrement, so index 0 is
    // still looked at and an empty list is never entered.
    for (std::size_t i = ended.size(); i-- > 0;)
        if (ended[i].session.kind == SessionKind::Qualifying && !ended[i].aborted)
            return gridOf(control.endedClassification(i));
    return {};
}

void addEvening(SessionBoard& board, const RaceControl& control, const DriverNames& names,
                const std::string& separator) {
    const std::vector<SessionLog>& ended = control.ended();
    // With fewer than two ended sessions the table and the evening's best lap stay empty on the
    // board.
    if (ended.size() < 2)
        return;
    std::vector<SessionResult> results;
    for (std::size_t i = 0; i < ended.size(); ++i) {
        // Sessions broken off are handed over too, with their mark; how they weigh is left to
        // eveningTable.
        SessionResult result{ended[i].session.kind, ended[i].aborted, {}};
        for (const ClassifiedCar& c : control.endedClassification(i))
            result.entries.push_back({nameOf(names, c.car), c.place, c.finished, c.bestLap});
        results.push_back(std::move(result));
    }
    const std::vector<EveningRow> table = eveningTable(results);
    const EveningRow* fastest = nullptr;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const EveningRow& row = table[i];
        // The place is the row's position in the table, so two drivers with equal points still get
        // different places, in the order eveningTable gave them.
        board.table.push_back(EveningBoardRow{
            int(i) + 1, row.driver, row.points, row.wins, row.races,
            row.bestLap ? fixedSecondsText(*row.bestLap, separator) : std::string()});
        // Strictly less, so of two drivers with the same best lap the one higher in the table is
        // named. The pointer refers into table, which must not change until the text below is
        // built.
        if (row.bestLap && (!fastest || *row.bestLap < *fastest->bestLap))
            fastest = &row;
    }
    if (fastest)
        board.eveningBest =
            "Schnellste Runde des Abends: " + fixedSecondsText(*fastest->bestLap, separator) +
            " s von " + fastest->driver;
}

} // namespace

std::string jumpStartText(int car) {
    return "Frühstart Auto " + std::to_string(car);
}

SessionBoard sessionBoard(const RaceControl& control, RaceControl::Millis now,
                          const DriverNames& names, const std::string& decimalSeparator) {
    const Programme& programme = control.programme();
    const Session& session = programme.session();
    SessionBoard board;
    board.state = programme.state();
    // current() counts from 0: a current of 1 in a programme of 4 reads "Lauf 2 von 4".
    const std::string stem = "Lauf " + std::to_string(programme.current() + 1) + " von " +
                             std::to_string(programme.count()) + " · " + kindText(session.kind);
    std::string detail;
    switch (board.state) {
    case SessionState::Waiting:
        detail = amountText(session);
        break;
    case SessionState::Countdown:
        detail = "Start";
        board.lights = control.lightsOn(now);
        break;
    case SessionState::Running: {
        const Running running = runningText(control, now);
        detail = running.text;
        // Set for a running clock only. The stem already ends in its separator, so the page can
        // put its own time right behind it; head and remainingMs come from the same now and agree.
        if (running.remaining) {
            board.headStem = stem + " · ";
            board.remainingMs = running.remaining;
        }
        break;
    }
    case SessionState::Finished:
        detail = "beendet";
        break;
    case SessionState::Aborted:
        detail = "abgebrochen";
        break;
    }
    board.head = detail.empty() ? stem : stem + " · " + detail;
    if (control.yellow())
        board.flag = YellowFlagText;

    const std::vector<SessionLog>& ended = control.ended();
    // A live session is read from the log still being written, jump starts included. The order of
    // these branches matters: the second must not see a live session, or it would show the one
    // before it.
    if (programme.live()) {
        for (const int car : control.log().jumpStarts)
            board.jumpStarts.push_back(jumpStartText(car));
        board.cars = boardCars(control.classification(), names, decimalSeparator);
    } else if (board.state != SessionState::Waiting) {
        // The session's result as it ended, penalties given since included;
        // after a restart of Ovalis the ended session is all there is.
        board.cars = boardCars(ended.empty() ? control.classification()
                                             : control.endedClassification(ended.size() - 1),
                               names, decimalSeparator);
    } else if (!ended.empty()) {
        const SessionLog& log = ended.back();
        board.last = EndedSession{
            sessionText(log.session) + (log.aborted ? " · abgebrochen" : ""), log.aborted,
            boardCars(control.endedClassification(ended.size() - 1), names, decimalSeparator)};
    }

    // While the race waits, the grid is worked out anew from the qualifying, so it follows later
    // changes to that result. From the countdown on the log's own grid is shown, and once the race
    // runs there is none.
    if (session.kind == SessionKind::Race) {
        std::vector<int> grid;
        if (board.state == SessionState::Waiting)
            grid = gridBefore(control);
        else if (board.state == SessionState::Countdown)
            grid = control.log().grid;
        for (std::size_t i = 0; i < grid.size(); ++i)
            board.grid.push_back(GridSlot{int(i) + 1, grid[i], nameOf(names, grid[i])});
    }
    addEvening(board, control, names, decimalSeparator);
    return board;
}

} // namespace timing
