/*
 * Carries out the race director's requests on the window's run and turns the outcome into a result
 * the page can show. The class keeps no state beyond a reference to the form, which must outlive
 * it. Most requests change the race control and then go through one common ending that hands over
 * marks, saves where needed and pushes the board. Starting a session checks every refusal before
 * it touches the timing unit. At start-up the sessions already ended are rebuilt from the race
 * files.
 */
#include "window/WindowDirector.h"

#include "racecontrol/TimingTerms.h"
#include "scoreboard/ScoreboardView.h"
#include "session/EveningStore.h"
#include "speech/CallsView.h"
#include "timing/programme_text.h"
#include "timing/race_record_line.h"
#include "timing/short_text.h"
#include "window/EveningFiles.h"
#include "window/Form1.h"
#include "window/widgets/LabeledEdit.h"
#include "window/widgets/LogPane.h"

#include <QDateTime>

#include <filesystem>

namespace fs = std::filesystem;

using racecontrol::Result;

namespace {

// An empty refusal means success; any other text becomes the reason shown to the director.
Result resultOf(const std::string& refusal) {
    return refusal.empty() ? Result::done() : Result::refused(QString::fromStdString(refusal));
}

// A new evening: its session files are those the record starts from now
// on, named by the same local clock.
timing::Programme fromNow(timing::Programme programme) {
    // One reading supplies both date and time. Two readings around midnight could pair the old day
    // with 00:00:00 and put the stamp a day too early.
    const QDateTime now = QDateTime::currentDateTime();
    const QDate day = now.date();
    const QTime time = now.time();
    programme.setSince(timing::fileStamp(
        {day.year(), day.month(), day.day(), time.hour(), time.minute(), time.second(), 0}));
    return programme;
}

} // namespace

WindowDirector::WindowDirector(TForm1& form) : form_(form) {}

// The first obstacle found is the one reported: a link that is both lost and paused counts as
// Lost.
timing::StartLink WindowDirector::linkNow() const {
    if (!form_.Connected)
        return timing::StartLink::NotConnected;
    if (form_.link_.lost())
        return timing::StartLink::Lost;
    if (form_.timing_.paused())
        return timing::StartLink::Paused;
    return timing::StartLink::Up;
}

void WindowDirector::publish() {
    if (!form_.page_)
        return;
    // The board shows the evening once it has a programme of its own.
    const timing::RaceControl* evening = form_.run_.directed() ? &form_.run_.control() : nullptr;
    // Compared by address: a page already following this control only needs a push. Null is handed
    // over too, when the run is not directed.
    if (form_.page_->followed() != evening)
        form_.page_->followEvening(evening); // pushes the state with it
    else
        form_.page_->publish();
}

void WindowDirector::saveProgramme() {
    // A failed save is only logged. The change stays in force in memory and the request that
    // caused it still succeeds.
    const session::SaveResult saved = session::saveProgramme(
        form_.env_.iniFileName, timing::programmeSection(form_.run_.control().programme()));
    if (!saved)
        form_.MemoDebugOutput->appendLine(
            QStringLiteral("Rennleitung: Programm nicht gespeichert (") +
            QString::fromStdString(saved.problem) + QStringLiteral(")"));
}

// Common ending of the requests. A refusal returns at once, with no marks handed over, nothing
// saved and nothing pushed. Yellow, penalties and struck laps pass false and skip the save.
Result WindowDirector::moved(const std::string& refusal, bool savesProgramme) {
    if (!refusal.empty())
        return resultOf(refusal);
    form_.handMarks();
    if (savesProgramme)
        saveProgramme();
    publish();
    return Result::done();
}

Result WindowDirector::setDriverName(int car, const QString& name) {
    if (car == 1 || car == 2) {
        // The window's own fields: saved with the window's session, and
        // the board follows their every change.
        (car == 1 ? form_.ledt1DriverName : form_.ledt2DriverName)->setText(name);
        return Result::done();
    }
    if (car < timing::FirstFileNamedCar || car > timing::LastFileNamedCar)
        return Result::refused(QStringLiteral("kein Auto %1").arg(car));
    // The shortened name is what is kept, shown and saved alike.
    const std::string kept(timing::firstCharacters(name.toStdString()));
    form_.env_.driverNames[car] = kept;
    publish();
    // Saving comes after the name is in force and on the board, so a failure here is reported
    // without taking the name back.
    const session::SaveResult saved = session::saveDriverName(form_.env_.iniFileName, car, kept);
    if (!saved)
        return Result::refused(QStringLiteral("Name gilt, aber nicht gespeichert (") +
                               QString::fromStdString(saved.problem) + QStringLiteral(")"));
    return Result::done();
}

Result WindowDirector::setProgramme(const std::vector<racecontrol::Session>& sessions) {
    timing::Run& run = form_.run_;
    // A programme may be replaced between sessions but not during a live one; a run not yet
    // directed has nothing to protect.
    if (run.directed() && run.control().programme().live())
        return Result::refused(
            QStringLiteral("erst abbrechen: es läuft ") +
            QString::fromStdString(timing::sessionText(run.control().programme().session())));
    run.setProgramme(fromNow(timing::Programme(racecontrol::timingSessions(sessions))));
    return moved({});
}

Result WindowDirector::start() {
    const timing::StartLink link = linkNow();
    if (link != timing::StartLink::Up)
        return resultOf(timing::startRefusal(link));
    timing::Run& run = form_.run_;
    if (!run.directed()) {
        // The evening "[Race]" describes, from its first start on as a
        // session of its own.
        const session::RaceSettings& race = form_.env_.race;
        run.setProgramme(
            fromNow(timing::Programme::oneSession(timing::RaceRule{race.laps, race.minutes})));
    }
    // The link was checked above, so Up is passed and what remains are the run's own reasons
    // against a start.
    if (std::string refused = run.startRefusal(timing::StartLink::Up); !refused.empty())
        return resultOf(refused);
    // The unit is reset only after all other refusals, because this clears its clock and the
    // window's times. A reset that fails is reported as a lost link.
    if (!form_.resetUnit())
        return resultOf(timing::startRefusal(timing::StartLink::Lost));
    // The run starts only once the unit has been reset, so both count from the same point. The
    // clock is read here because the reset itself waits between its two writes.
    const timing::ResetEvent reset = run.start(form_.env_.raceClock());
    form_.tellViews([&](timing::RunView& view) { view.reset(reset); });
    return moved({});
}

Result WindowDirector::abort() {
    // Copied before the abort so that the call is spoken only when this request brought the
    // session to Aborted, not when it was so already.
    const timing::SessionState before = form_.run_.control().programme().state();
    const Result result = moved(form_.run_.control().abort());
    if (result.ok && form_.calls_ &&
        form_.run_.control().programme().state() == timing::SessionState::Aborted &&
        before != timing::SessionState::Aborted)
        form_.calls_->aborted();
    return result;
}

Result WindowDirector::next() {
    return moved(form_.run_.control().next());
}

Result WindowDirector::yellow(bool on) {
    // setYellow stands first in the condition, so the flag is set even without a speech view; the
    // call is spoken only when it returns true.
    if (form_.run_.control().setYellow(on) && form_.calls_)
        form_.calls_->yellow(on);
    return moved({}, false);
}

Result WindowDirector::penalty(int car, racecontrol::PenaltyKind kind, const QString& reason) {
    return moved(
        form_.run_.control().penalty(car, racecontrol::timingPenalty(kind), reason.toStdString()),
        false);
}

Result WindowDirector::strikeLap(int car) {
    // The event, when there is one, corrects the window's times and best laps before the board is
    // pushed.
    const timing::Run::Strike strike = form_.run_.strikeLap(car, form_.env_.raceClock());
    if (strike.event)
        form_.showStruckLap(*strike.event);
    return moved(strike.refusal, false);
}

// The poll cycle calls this after it has handed over the marks and told the views, so only saving
// and pushing are left.
void WindowDirector::sessionOver() {
    saveProgramme();
    publish();
}

void WindowDirector::restoreEnded() {
    if (form_.env_.recordFolder.empty())
        return;
    timing::RaceControl& control = form_.run_.control();
    const timing::Programme& programme = control.programme();
    const bool currentEnded = programme.state() == timing::SessionState::Finished ||
                              programme.state() == timing::SessionState::Aborted;
    // The current index counts the sessions before it, and an ended current one adds itself: index
    // 2 gives 3 when Finished or Aborted, otherwise 2. Index 0 with a session not yet ended gives
    // 0, and nothing is read.
    const int ended = programme.current() + (currentEnded ? 1 : 0);
    if (ended <= 0)
        return;
    // The record names each file by the local time it was started at. An
    // evening kept without its beginning is the day's.
    const std::string today = QDate::currentDate().toString(Qt::ISODate).toStdString();
    const fs::path folder = form_.env_.recordFolder;
    evening_files::Read read = evening_files::readEvening(
        programme.since().empty()
            ? evening_files::eveningFiles(folder, today, ended)
            : evening_files::eveningFilesSince(folder, programme.since(), ended));
    for (const std::string& problem : read.problems)
        form_.MemoDebugOutput->appendLine(QStringLiteral("Rennleitung: ") +
                                          QString::fromStdString(problem));
    // The session under way when Ovalis ended was broken off there, though
    // its file could not say so.
    if (programme.state() == timing::SessionState::Aborted && !read.logs.empty())
        read.logs.back().aborted = true;
    control.restoreEnded(std::move(read.logs));
}

racecontrol::Evening WindowDirector::evening() const {
    // One slot more than the last car number lets the car index the array directly; slots below
    // FirstCar stay empty.
    std::array<QString, racecontrol::LastCar + 1> names;
    for (int car = racecontrol::FirstCar; car <= racecontrol::LastCar; ++car)
        names[std::size_t(car)] = form_.enteredName(car);
    return racecontrol::eveningOf(form_.run_.control(), names, form_.env_.raceClock());
}
