// The report of the records database: an evening (its sessions with their
// classifications, the evening's table, each driver's best), a driver's
// best lap per evening on a track as text and as a chart, and the evening
// sheet, one PDF page per evening.
#pragma once

#include "history/HistoryQueries.h"

#include <QImage>
#include <QPainter>
#include <QString>

#include <map>
#include <string>
#include <vector>

namespace report {

// An evening as the database holds it, with each of its drivers' history
// on their track up to that evening, for the chart.
struct EveningReport {
    std::string evening; // ISO date
    std::vector<history::HeldSession> sessions;
    std::vector<timing::EveningRow> table;
    std::map<std::string, std::vector<history::EveningBest>> histories;
};

EveningReport eveningReport(QSqlDatabase& db, const std::string& evening);

// "Abend 15.12.2026", every session's classification, then the evening's
// table (Platz, Fahrer, Punkte, Siege, Rennen, Beste Runde).
std::string eveningText(const EveningReport& report);

// "Fahrer Anna auf Keller-Oval", then one line per evening: date, best lap.
std::string historyText(const std::string& driver, const std::string& track,
                        const std::vector<history::EveningBest>& history);

// Best lap (seconds) over the evenings, one line per driver.
void paintHistoryChart(QPainter& painter, const QRect& area, const QString& title,
                       const std::map<std::string, std::vector<history::EveningBest>>& series);
QImage drawHistoryChart(const QString& title,
                        const std::map<std::string, std::vector<history::EveningBest>>& series);

// One page per evening: the text and the chart of its drivers. False with
// the reason when the file cannot be written.
bool writeEveningSheet(const QString& path, const std::vector<EveningReport>& evenings,
                       std::string& problem);

} // namespace report
