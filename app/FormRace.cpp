// The window's race: the rule from the start-up settings, fed with each
// evaluated passage and each poll tick; what it says goes to the speech,
// the record and the page.
#include "Form1.h"

#include "FormRecord.h"
#include "LabeledEdit.h"
#include "LogPane.h"

#include <chrono>

// The steady clock does not jump when the system time is set. Its start is arbitrary, so only
// differences between two readings mean anything.
std::int64_t steadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A problem in the settings is only reported here; the rule is made from laps and minutes either
// way.
void TForm1::startRace() {
    const session::RaceSettings& settings = env_.race;
    if (!settings.problem.empty())
        MemoDebugOutput->appendLine(QStringLiteral("Rennen: ungültige Angabe ") +
                                    QString::fromStdString(settings.problem) +
                                    QStringLiteral(", freies Training"));
    CurrentRace = timing::Race(timing::RaceRule{settings.laps, settings.minutes});
    if (CurrentRace.rule().on())
        RaceRecord->withPlaces();
}

// Needs the lap evaluated first, as it reads the count and the best lap from the car's record. No
// place in open practice or for a car outside the table.
std::optional<int> TForm1::racePassage(int car, std::int32_t lap) {
    if (!timing::isTableCar(car) || !CurrentRace.rule().on())
        return std::nullopt;
    const timing::TCars& record = Cars[car];
    const timing::RaceNews news =
        CurrentRace.passage(timing::CarResult{car, record.LapCount, record.PrevPassTime, lap,
                                              record.BestLap, record.HasBestLap},
                            env_.raceClock());
    speakRace(car, news);
    return news.place;
}

// Moves the race on by time alone, without a passage; car 0 stands for news of no particular car.
// The page is refreshed only when the phase changes, not at each tick.
void TForm1::raceTick() {
    if (!CurrentRace.rule().on())
        return;
    const timing::RacePhase before = CurrentRace.phase();
    const timing::RaceNews news = CurrentRace.tick(env_.raceClock(), linkUp());
    speakRace(0, news);
    if (CurrentRace.phase() != before)
        showScoreboard();
}
