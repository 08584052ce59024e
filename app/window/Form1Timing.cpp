// The poll cycle, the lap evaluation and the reset.
#include "window/Form1.h"

#include "record/RecordThread.h"
#include "serial/BlockSerial.h"
#include "timing/cars.h"
#include "timing/driver_name.h"
#include "timing/passage.h"
#include "timing/reply_shape.h"
#include "timing/run.h"
#include "timing/telegram.h"
#include "window/WindowDirector.h"
#include "window/widgets/LabeledEdit.h"
#include "window/widgets/LogPane.h"
#include "window/widgets/OutsideText.h"
#include "window/widgets/RawText.h"

#include <QLabel>
#include <QTimer>

namespace {

QByteArrayView bytesOf(std::string_view command) {
    return QByteArrayView(command.data(), static_cast<qsizetype>(command.size()));
}

void setAutoSizeText(QLabel* label, const QString& text) {
    label->setText(text);
    label->adjustSize();
}

constexpr int ReadTimeLimit = 100; // ms; applies only when nothing is waiting

} // namespace

void TForm1::Timer1Timer() {
    if (!Connected)
        return;
    const timing::TickEvent tick = run_.tick(env_.raceClock(), linkUp());
    handMarks();
    tellViews([&](timing::RunView& view) { view.tick(tick); });
    if (tick.sessionOver && director_)
        director_->sessionOver();
    if (!keepLink())
        return;
    // The unit answers a poll a few milliseconds after it (10 ms at 19200
    // baud), so its reply is read by the next tick. A tick held up for longer
    // between its poll and its read (a loaded machine) would find its own
    // reply behind the one before, and the two in one text are too long for
    // a telegram: both passages would be lost. So a tick reads no more than
    // had come before it polled, and what came after waits for the next one.
    const int beforePoll = ComPort->WaitingData();
    const bool polled = linkUp(); // a link found lost this tick sends nothing
    SendData(bytesOf(telegram::PollCommand));
    const bool replied = ComPort->WaitingData() != 0;
    if (polled)
        showTimingStep(timing_.polled(replied));
    if (!replied)
        return;
    const QByteArray reply = ComPort->RecvPacket(ReadTimeLimit, beforePoll);
    const QString replyLine = rawLine(reply);
    MemoRawData->appendLine(replyLine);
    const std::string_view bytes(reply.constData(), std::size_t(reply.size()));
    showTimingStep(timing_.read(timing::replyShape(bytes)));
    const auto passage = timing::passageFromReply(bytes);
    if (!passage)
        return;
    MemoDebugOutput->appendLine(replyLine + QStringLiteral(" Auto: ") +
                                QString::number(passage->car) + QStringLiteral(" Zeit: ") +
                                QString::number(passage->time));
    const timing::LapEvent lap =
        run_.passage(*passage, driverName(passage->car).toStdString(), env_.raceClock());
    handMarks();
    if (lap.counted)
        UpdateAnzeige(lap.car);
    tellViews([&](timing::RunView& view) { view.lap(lap); });
    if (lap.sessionOver && director_)
        director_->sessionOver();
}

void TForm1::TimerDisable() {
    showTimingStep(runPolls(!Timer1->isActive()));
}

timing::TimingWatch::Step TForm1::runPolls(bool run) {
    if (run)
        Timer1->start();
    else
        Timer1->stop();
    return Connected ? timing_.timerRuns(run) : timing::TimingWatch::Step::Same;
}

void TForm1::showTimingStep(timing::TimingWatch::Step step) {
    if (step == timing::TimingWatch::Step::Same)
        return;
    const std::string line = timing::stepLine(step, link_.portName().toStdString());
    if (!line.empty())
        MemoDebugOutput->appendLine(QString::fromStdString(line));
    tellViews([&](timing::RunView& view) { view.timingStep(step); });
}

std::int32_t TForm1::UpdateAnzeige(int car) {
    if (!timing::isTableCar(car))
        return 0;
    const timing::TCars& record = Cars[car];
    const std::int32_t lap = run_.lastLap(car);
    if (car == 1 || car == 2) {
        const bool first = car == 1;
        (first ? ledt1Time : ledt2Time)->setText(secondsText(lap));
        (first ? ledt1TimeBest : ledt2TimeBest)->setText(secondsText(record.BestLap));
        (first ? ledt1Laps : ledt2Laps)->setText(QString::number(record.LapCount));
    }
    showFastestLap(timing::fastestOfFirstTwo(Cars));
    return lap;
}

void TForm1::showFastestLap(int car) {
    if (car != 1 && car != 2)
        return; // equal best laps: the labels keep their holder
    setAutoSizeText(lblFastestLap,
                    QStringLiteral("Schnellste Rundenzeit: ") + secondsText(Cars[car].BestLap));
    setAutoSizeText(lblFastestLapDriver, QStringLiteral("von ") + enteredName(car));
}

void TForm1::showNoFastestLap() {
    setAutoSizeText(lblFastestLap, QStringLiteral("Schnellste Runde..."));
    setAutoSizeText(lblFastestLapDriver, QStringLiteral("...noch niemand..."));
}

void TForm1::showStruckLap(const timing::StrikeEvent& struck) {
    UpdateAnzeige(struck.car);
    // The ghost may have been the fastest lap the labels name: with no
    // best lap left they name no one, and with equal ones the holder they
    // show keeps it at the time both have now.
    if (!Cars[1].HasBestLap && !Cars[2].HasBestLap)
        showNoFastestLap();
    else if (timing::fastestOfFirstTwo(Cars) == 0)
        setAutoSizeText(lblFastestLap,
                        QStringLiteral("Schnellste Rundenzeit: ") + secondsText(Cars[1].BestLap));
    tellViews([&](timing::RunView& view) { view.struck(struck); });
}

QString TForm1::enteredName(int car) const {
    if (car == 1 || car == 2)
        return shortText((car == 1 ? ledt1DriverName : ledt2DriverName)->text());
    return QString::fromStdString(env_.driverNames.of(car));
}

QString TForm1::driverName(int car) const {
    return QString::fromStdString(timing::driverName(car, enteredName(car).toStdString()));
}

QString TForm1::secondsText(std::int32_t milliseconds) const {
    return QString::fromStdString(timing::secondsText(milliseconds, env_.decimalSeparator));
}

void TForm1::startRace() {
    const session::RaceSettings& settings = env_.race;
    if (!settings.problem.empty())
        MemoDebugOutput->appendLine(QStringLiteral("Rennen: ungültige Angabe ") +
                                    QString::fromStdString(settings.problem) +
                                    QStringLiteral(", freies Training"));
    run_.setRule(timing::RaceRule{settings.laps, settings.minutes});
    if (run_.race().rule().on())
        raceRecord_->withPlaces();
}

bool TForm1::sendReset() {
    if (!link_.stillThere(*ComPort))
        return false;
    SendData(bytesOf(telegram::ResetFirstWrite));
    if (!link_.delivered(*ComPort))
        return false;
    env_.wait(40);
    if (!link_.stillThere(*ComPort))
        return false;
    SendData(bytesOf(telegram::ResetSecondWrite));
    return link_.delivered(*ComPort);
}

void TForm1::btnLapResetClick() {
    if (!resetUnit())
        return;
    const timing::ResetEvent reset = run_.reset(env_.raceClock());
    tellViews([&](timing::RunView& view) { view.reset(reset); });
    handMarks();
}

void TForm1::handMarks() {
    std::vector<timing::SessionMark> marks = run_.control().takeMarks();
    if (run_.directed())
        raceRecord_->marks(std::move(marks));
}

bool TForm1::resetUnit() {
    // A reset that cannot reach the unit would part its clock from the table.
    if (!linkUp())
        return false;
    MemoRawData->clear();
    Timer1->stop(); // no tick between the two writes, and no pause by hand
    const bool heard = sendReset();
    // A reset ends a pause by hand; the status pane stays as a reset leaves
    // it, and the page shows the end of the pause with the reset's state.
    runPolls(true);
    if (!heard) {
        // The unit's clock runs on, and the table and the race file with it.
        reportLinkLost();
        return false;
    }
    for (LabeledEdit* edit : {ledt1Time, ledt2Time, ledt1Laps, ledt2Laps})
        edit->clear();
    ledt1TimeBest->setText(QString::fromLatin1(NoBestLapText));
    ledt2TimeBest->setText(QString::fromLatin1(NoBestLapText));
    showNoFastestLap();
    return true;
}
