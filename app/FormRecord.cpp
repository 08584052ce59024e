#include "FormRecord.h"

#include "Form1.h"
#include "LabeledEdit.h"
#include "LogPane.h"
#include "RaceRecord.h"

#include <QTimer>

#include <cstdio>

void reportRecordFailure(LogPane& statusLog, const std::string& reason) {
    statusLog.appendLine(QStringLiteral("Rennprotokoll: ") + QString::fromStdString(reason));
    // Standard error too: a racer who started from a terminal, or a log of
    // the desktop session, keeps the reason after the window is gone.
    std::fprintf(stderr, "ovalis: race record: %s\n", reason.c_str());
}

std::unique_ptr<record::RaceRecord> makeRaceRecord(const std::string& folder, LogPane& statusLog) {
    // One single-shot timer, restarted by each request, so that the sync
    // runs from the event loop after the tick. The status log owns it and
    // outlives the record: a window's members go before its child widgets.
    auto* wake = new QTimer(&statusLog);
    wake->setSingleShot(true);
    record::RaceRecord::Surroundings surroundings;
    surroundings.schedule = [wake](std::chrono::milliseconds delay) { wake->start(delay); };
    auto record = std::make_unique<record::RaceRecord>(
        folder, [&statusLog](const std::string& reason) { reportRecordFailure(statusLog, reason); },
        std::move(surroundings));
    QObject::connect(wake, &QTimer::timeout, wake,
                     [raceRecord = record.get()] { raceRecord->retry(); });
    return record;
}

void TForm1::RecordPassage(int car, std::int32_t lap) {
    // The name as the field shows it at this passage; cars 3 to 8 have none.
    const bool named = car == 1 || car == 2;
    RaceRecord->passage(car, Cars[car], lap, named ? DriverName(car).toStdString() : std::string());
}
