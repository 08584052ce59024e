#include "FormRecord.h"

#include "Form1.h"
#include "LabeledEdit.h"
#include "LogPane.h"
#include "RaceRecord.h"

std::unique_ptr<record::RaceRecord> makeRaceRecord(const std::string& folder, LogPane& statusLog) {
    return std::make_unique<record::RaceRecord>(folder, [&statusLog](const std::string& line) {
        statusLog.appendLine(QString::fromStdString(line));
    });
}

void TForm1::RecordPassage(int car) {
    // The name as the field shows it at this passage; cars 3 to 8 have none.
    const LabeledEdit* name = car == 1 ? ledt1DriverName : car == 2 ? ledt2DriverName : nullptr;
    RaceRecord->passage(car, Cars[car], name ? name->text().toStdString() : std::string());
}
