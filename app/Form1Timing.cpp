// The poll cycle, the lap evaluation and the reset.
#include "Form1.h"

#include "BlockSerial.h"
#include "LabeledEdit.h"
#include "LogPane.h"
#include "OutsideText.h"
#include "RaceRecord.h"
#include "RawText.h"
#include "passage.h"
#include "telegram.h"

#include <QLabel>
#include <QTimer>

namespace {

// The view copies nothing, so the command's characters must outlive it.
QByteArrayView bytesOf(std::string_view command) {
    return QByteArrayView(command.data(), static_cast<qsizetype>(command.size()));
}

// Outside a layout a new text does not change the label's size, and a longer one would be cut off
// without adjustSize.
void setAutoSizeText(QLabel* label, const QString& text) {
    label->setText(text);
    label->adjustSize();
}

constexpr int ReadTimeLimit = 100; // ms; applies only when nothing is waiting

} // namespace

// One poll tick: it sends the poll and takes in whatever has already arrived. It does not wait for
// the answer to the poll just sent; if nothing is there yet, a later tick picks that answer up. A
// reply without a passage ends in the raw log.
void TForm1::Timer1Timer() {
    if (!Connected)
        return;
    if (!KeepLink())
        return;
    SendData(bytesOf(telegram::PollCommand));
    if (ComPort->WaitingData() == 0)
        return;
    const QByteArray reply = ComPort->RecvPacket(ReadTimeLimit);
    const QString replyLine = rawLine(reply);
    MemoRawData->appendLine(replyLine);
    const auto passage =
        timing::passageFromReply(std::string_view(reply.constData(), reply.size()));
    if (!passage)
        return;
    // The passage time and the lap count must be in the table before UpdateAnzeige, which
    // evaluates the lap from the record and shows its count.
    Cars[passage->car].PassTime = passage->time;
    MemoDebugOutput->appendLine(replyLine + QStringLiteral(" Auto: ") +
                                QString::number(passage->car) + QStringLiteral(" Zeit: ") +
                                QString::number(passage->time));
    ++Cars[passage->car].LapCount;
    // A copy, not a reference: UpdateAnzeige works on the table's own record, and SpeakLap needs
    // the values from before the evaluation.
    const timing::TCars beforeLap = Cars[passage->car];
    const std::int32_t lap = UpdateAnzeige(passage->car);
    SpeakLap(passage->car, beforeLap);
    RecordPassage(passage->car, lap);
    ShowScoreboard();
}

// Toggles the poll timer: a running one is stopped, a stopped one is started.
void TForm1::TimerDisable() {
    if (Timer1->isActive())
        Timer1->stop();
    else
        Timer1->start();
}

// Evaluates the lap for every car of the table, but only cars 1 and 2 have fields to show it in.
// Returns the lap in milliseconds, or 0 for a number outside the table.
std::int32_t TForm1::UpdateAnzeige(int car) {
    if (!timing::isTableCar(car))
        return 0;
    timing::TCars& record = Cars[car];
    const std::int32_t lap = timing::evaluateLap(record);
    if (car == 1 || car == 2) {
        const bool first = car == 1;
        (first ? ledt1Time : ledt2Time)->setText(secondsText(lap));
        (first ? ledt1TimeBest : ledt2TimeBest)->setText(secondsText(record.BestLap));
        (first ? ledt1Laps : ledt2Laps)->setText(QString::number(record.LapCount));
    }
    ShowFastestLap(timing::fastestOfFirstTwo(Cars));
    return lap;
}

void TForm1::ShowFastestLap(int car) {
    if (car != 1 && car != 2)
        return; // equal best laps: the labels keep their holder
    setAutoSizeText(lblFastestLap,
                    QStringLiteral("Schnellste Rundenzeit: ") + secondsText(Cars[car].BestLap));
    // The name is read at this moment; typing another one into the field does not change the label
    // until the next call.
    setAutoSizeText(lblFastestLapDriver, QStringLiteral("von ") + DriverName(car));
}

// Cars 1 and 2 are named by their edit fields, so a change there counts at once; the other cars of
// the table have the names given at start-up. A number outside the table gives an empty name.
QString TForm1::DriverName(int car) const {
    if (car == 1 || car == 2)
        return shortText((car == 1 ? ledt1DriverName : ledt2DriverName)->text());
    return timing::isTableCar(car)
               ? QString::fromStdString(env_.driverNames[static_cast<std::size_t>(car)])
               : QString();
}

QString TForm1::secondsText(std::int32_t milliseconds) const {
    return QString::fromStdString(timing::secondsText(milliseconds, env_.decimalSeparator));
}

// The reset takes two writes with a pause of 40 ms between them. The link is checked again after
// the pause, since the device can go away meanwhile. True only when both writes were delivered;
// after a false the first one may already have gone out.
bool TForm1::SendReset() {
    if (!Link.StillThere(*ComPort))
        return false;
    SendData(bytesOf(telegram::ResetFirstWrite));
    if (!Link.Delivered(*ComPort))
        return false;
    env_.wait(40);
    if (!Link.StillThere(*ComPort))
        return false;
    SendData(bytesOf(telegram::ResetSecondWrite));
    return Link.Delivered(*ComPort);
}

void TForm1::btnLapResetClick() {
    // A reset that cannot reach the unit would part its clock from the table.
    if (!LinkUp())
        return;
    MemoRawData->clear();
    // No poll may fall between the two writes of the reset. The timer starts again whether or not
    // the reset succeeded, as its tick also watches the link through KeepLink.
    Timer1->stop();
    const bool heard = SendReset();
    Timer1->start();
    if (!heard) {
        // The unit's clock runs on, and the table and the race file with it.
        ReportLinkLost();
        return;
    }
    for (LabeledEdit* edit : {ledt1Time, ledt2Time, ledt1Laps, ledt2Laps})
        edit->clear();
    ledt1TimeBest->setText(QString::fromLatin1(NoBestLapText));
    ledt2TimeBest->setText(QString::fromLatin1(NoBestLapText));
    setAutoSizeText(lblFastestLap, QStringLiteral("Schnellste Runde..."));
    setAutoSizeText(lblFastestLapDriver, QStringLiteral("...noch niemand..."));
    // The table, the record and the page start afresh only after the unit has taken the reset. The
    // page comes last, so that it shows the emptied table.
    Cars.reset();
    RaceRecord->startRace();
    ShowScoreboard();
}
