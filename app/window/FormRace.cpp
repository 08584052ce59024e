// The window's race: the rule from the start-up settings, fed with each
// evaluated passage and each poll tick; what it says goes to the speech,
// the record and the page.
#include "window/Form1.h"

#include "record/RecordThread.h"
#include "window/widgets/LabeledEdit.h"
#include "window/widgets/LogPane.h"

#include <chrono>

// The steady clock counts from an arbitrary start, so a single value means nothing and only
// differences do. Setting the computer's time does not shift it.
std::int64_t steadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void TForm1::startRace() {
    const session::RaceSettings& settings = env_.race;
    if (!settings.problem.empty())
        MemoDebugOutput->appendLine(QStringLiteral("Rennen: ungültige Angabe ") +
                                    QString::fromStdString(settings.problem) +
                                    QStringLiteral(", freies Training"));
    // The assignment replaces the whole race, so a second call drops the standings gathered so
    // far.
    currentRace_ = timing::Race(timing::RaceRule{settings.laps, settings.minutes});
    if (currentRace_.rule().on())
        raceRecord_->withPlaces();
}

// Empty for a car outside the table and while no rule is on. The car is checked first because it
// then indexes Cars.
std::optional<int> TForm1::racePassage(int car, std::int32_t lap) {
    if (!timing::isTableCar(car) || !currentRace_.rule().on())
        return std::nullopt;
    const timing::TCars& record = Cars[car];
    const timing::RaceNews news =
        currentRace_.passage(timing::CarResult{car, record.LapCount, record.PrevPassTime, lap,
                                               record.BestLap, record.HasBestLap},
                             env_.raceClock());
    speakRace(car, news);
    return news.place;
}

void TForm1::raceTick() {
    if (!currentRace_.rule().on())
        return;
    // The phase is kept from before the tick, which may change it, so the scoreboard is shown at a
    // phase change and not at every poll.
    const timing::RacePhase before = currentRace_.phase();
    const timing::RaceNews news = currentRace_.tick(env_.raceClock(), linkUp());
    // Car 0 stands for no car, since a tick's news comes from no passage.
    speakRace(0, news);
    if (currentRace_.phase() != before)
        showScoreboard();
}
