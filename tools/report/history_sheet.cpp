/*
 * Gathers an evening from the database and shows it as text, as a chart and as a PDF.
 * eveningReport does the queries and fills an EveningReport; the functions after it work from that
 * value, or from lists of best laps, and need no database. paintHistoryChart draws on whatever
 * painter and area it is given, which lets drawHistoryChart use it for an image and
 * writeEveningSheet for the lower part of a page. The sheet prints the same eveningText as the
 * console, so a change to its columns shows in both.
 */
#include "report/history_sheet.h"

#include "report/chart.h"
#include "report/text_table.h"

#include "timing/board_text.h"

#include <QFile>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace report {

namespace {

// Milliseconds as seconds with a decimal point, or "-" for a missing time. The 32-bit value passed
// on has room for a little over 24 days.
std::string seconds(const std::optional<std::int64_t>& ms) {
    return ms ? timing::fixedSecondsText(std::int32_t(*ms), ".") : "-";
}

// Fills up to width by what shownWidth reports, not by bytes, so that names with umlauts keep the
// columns straight. A text already that wide comes back uncut and pushes its row to the right.
// Example: "12" to width 6 with right set gets four blanks in front.
std::string padded(std::string text, std::size_t width, bool right = false) {
    const std::size_t shown = shownWidth(text);
    if (shown >= width)
        return text;
    const std::string fill(width - shown, ' ');
    return right ? fill + text : text + fill;
}

std::string kindText(const std::string& kind) {
    if (kind == "training")
        return "Training";
    if (kind == "qualifying")
        return "Qualifying";
    // Any other word also reads as a race, not only "race".
    return "Rennen";
}

// Eight colours in turn: index 0 gives car 1's colour, index 7 car 8's, and index 8 car 1's again.
QColor driverColour(std::size_t index) {
    return carColour(int(index % 8) + 1);
}

} // namespace

EveningReport eveningReport(QSqlDatabase& db, const std::string& evening) {
    EveningReport report;
    report.evening = evening;
    report.sessions = history::sessionsOf(db, evening);
    report.table = timing::eveningTable(history::resultsOf(report.sessions));
    // Each driver in the table gets the history of one track: the first session whose track the
    // database knows decides, and the break then ends the search. Sessions with an unknown track
    // are passed over.
    for (const timing::EveningRow& row : report.table) {
        for (const history::HeldSession& session : report.sessions) {
            const auto track = history::trackIdOf(db, session.track);
            if (!track)
                continue;
            std::vector<history::EveningBest> all = history::historyOf(db, *track, row.driver);
            const auto date = timing::dateOfIso(evening);
            all.erase(std::remove_if(all.begin(), all.end(),
                                     [&](const history::EveningBest& best) {
                                         // Drops evenings after the reported one, so that an old
                                         // evening reprinted later shows the state of its day. The
                                         // evening itself stays, as the comparison is strict. If
                                         // the date cannot be read, nothing is dropped.
                                         return date && *date < best.evening;
                                     }),
                      all.end());
            // A driver without laps gets no entry, and so neither a legend line nor a colour in
            // the chart.
            if (!all.empty())
                report.histories[row.driver] = all;
            break;
        }
    }
    return report;
}

std::string eveningText(const EveningReport& report) {
    const auto date = timing::dateOfIso(report.evening);
    std::string text = "Abend " + (date ? timing::germanDate(*date) : report.evening) + "\n";
    if (report.sessions.empty())
        return text + "keine Sitzungen\n";
    for (const history::HeldSession& session : report.sessions) {
        // Cuts hour and minute out of an ISO time: "2026-12-15T19:30:00" gives "19:30".
        text += "\n" + kindText(session.kind) + " " + session.started.substr(11, 5) + " auf " +
                session.track + (session.rule.empty() ? "" : " (" + session.rule + ")") +
                (session.aborted ? ", abgebrochen" : "") + "\n";
        // The widths passed to padded below are those of these headings: 5, 20, 6, 14 and 15, with
        // two blanks between. Change heading and width together; the evening's table further down
        // follows the same rule with its own columns.
        text += "Platz  Fahrer                Runden  Gesamtzeit [s]  Beste Runde [s]\n";
        for (const history::ClassifiedRow& row : session.rows)
            text += padded(std::to_string(row.place), 5, true) + "  " + padded(row.driver, 20) +
                    "  " + padded(std::to_string(row.laps), 6, true) + "  " +
                    padded(seconds(row.totalTime), 14, true) + "  " +
                    padded(row.bestLap ? seconds(std::int64_t(*row.bestLap)) : "-", 15, true) +
                    (session.kind == "race" && !row.finished ? "  nicht im Ziel" : "") + "\n";
    }
    text += "\nAbendwertung\nPlatz  Fahrer                Punkte  Siege  Rennen  Beste Runde [s]\n";
    int place = 0;
    // The place is the row's position in the table, so drivers with equal points still get
    // different numbers. The sessions above print the place stored with each row instead.
    for (const timing::EveningRow& row : report.table)
        text += padded(std::to_string(++place), 5, true) + "  " + padded(row.driver, 20) + "  " +
                padded(std::to_string(row.points), 6, true) + "  " +
                padded(std::to_string(row.wins), 5, true) + "  " +
                padded(std::to_string(row.races), 6, true) + "  " +
                padded(row.bestLap ? seconds(std::int64_t(*row.bestLap)) : "-", 15, true) + "\n";
    return text;
}

std::string historyText(const std::string& driver, const std::string& track,
                        const std::vector<history::EveningBest>& history) {
    // The date column is ten characters wide, as "15.12.2026", plus two blanks; "Abend" is filled
    // up to match.
    std::string text = "Fahrer " + driver + " auf " + track + "\nAbend       Beste Runde [s]\n";
    if (history.empty())
        return text + "keine Runde\n";
    for (const history::EveningBest& best : history)
        text += timing::germanDate(best.evening) + "  " +
                padded(seconds(std::int64_t(best.lap)), 15, true) + "\n";
    return text;
}

void paintHistoryChart(QPainter& painter, const QRect& area, const QString& title,
                       const std::map<std::string, std::vector<history::EveningBest>>& series) {
    // Font, pen and brush are changed below; the caller, who may go on painting, gets its own back
    // from restore().
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(area, Qt::white);
    QFont font = painter.font();
    font.setPixelSize(std::max(10, area.height() / 40));
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(area.left(), area.top(), area.width(), area.height() / 12),
                     Qt::AlignHCenter | Qt::AlignVCenter, title);
    std::vector<std::string> evenings;
    std::vector<double> laps;
    for (const auto& [driver, bests] : series)
        for (const history::EveningBest& best : bests) {
            evenings.push_back(timing::isoDate(best.evening));
            laps.push_back(best.lap / 1000.0);
        }
    // ISO dates sort as text in calendar order. With duplicates gone, each evening has one
    // position on the axis, shared by all drivers.
    std::sort(evenings.begin(), evenings.end());
    evenings.erase(std::unique(evenings.begin(), evenings.end()), evenings.end());
    // The margins hold the rest: the tick labels on the left, title above, dates below, and the
    // legend in the fifth of the width kept free on the right.
    const QRect plot =
        area.adjusted(area.width() / 10, area.height() / 8, -area.width() / 5, -area.height() / 8);
    const LapScale scale = lapScale(laps);
    // Evenings are spaced evenly, whatever the days between them: the second of three has index 1,
    // and 1 / 2 puts it in the middle. A single evening goes to the centre, which also avoids
    // dividing by zero. The date must be one of those collected above.
    const auto xOf = [&](const timing::Date& date) {
        const auto at = std::lower_bound(evenings.begin(), evenings.end(), timing::isoDate(date));
        const double index = double(at - evenings.begin());
        return evenings.size() < 2
                   ? plot.center().x()
                   : plot.left() + index / double(evenings.size() - 1) * plot.width();
    };
    // Painter coordinates grow downwards, so the value is taken off the bottom: on a scale from 10
    // to 12 seconds, 11 lies at half height and a slower lap lies higher. The scale's two ends
    // must differ.
    const auto yOf = [&](double seconds) {
        return plot.bottom() - (seconds - scale.low) / (scale.high - scale.low) * plot.height();
    };
    for (const double s : roundTicks(scale.low, scale.high, 6)) {
        painter.setPen(QPen(QColor(0xdd, 0xdd, 0xdd), 1));
        painter.drawLine(QPointF(plot.left(), yOf(s)), QPointF(plot.right(), yOf(s)));
        painter.setPen(Qt::black);
        painter.drawText(QRectF(area.left(), yOf(s) - 10, plot.left() - area.left() - 6, 20),
                         Qt::AlignRight | Qt::AlignVCenter, QString::number(s, 'g', 6));
    }
    for (const std::string& evening : evenings) {
        const auto date = timing::dateOfIso(evening);
        if (!date)
            continue;
        painter.drawText(QRectF(xOf(*date) - 60, plot.bottom() + 6, 120, 20), Qt::AlignHCenter,
                         QString::fromStdString(timing::germanDate(*date)));
    }
    // Drawn after the grid so that the axes lie over the grey lines.
    painter.setPen(QPen(Qt::black, 1.5));
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    painter.drawLine(plot.bottomLeft(), plot.topLeft());
    // Picks both the colour and the legend row. The map is ordered by name, so a driver's colour
    // depends on who else is in the series.
    std::size_t index = 0;
    for (const auto& [driver, bests] : series) {
        const QColor colour = driverColour(index);
        painter.setPen(QPen(colour, 2));
        painter.setBrush(colour);
        for (std::size_t i = 0; i < bests.size(); ++i) {
            const QPointF point(xOf(bests[i].evening), yOf(bests[i].lap / 1000.0));
            // Joins neighbouring entries of the driver's own list, so an evening missed is bridged
            // by a straight line. The entries must be in date order, or the line runs backwards.
            if (i > 0)
                painter.drawLine(QPointF(xOf(bests[i - 1].evening), yOf(bests[i - 1].lap / 1000.0)),
                                 point);
            painter.drawEllipse(point, 4, 4);
        }
        const int y = plot.top() + int(index) * (font.pixelSize() + 8);
        painter.fillRect(QRect(plot.right() + 16, y, 14, font.pixelSize()), colour);
        painter.setPen(Qt::black);
        painter.drawText(
            QRect(plot.right() + 36, y - 2, area.right() - plot.right() - 36, font.pixelSize() + 4),
            Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(driver));
        ++index;
    }
    painter.restore();
}

QImage drawHistoryChart(const QString& title,
                        const std::map<std::string, std::vector<history::EveningBest>>& series) {
    QImage image(ChartWidth, ChartHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    paintHistoryChart(painter, image.rect(), title, series);
    return image;
}

bool writeEveningSheet(const QString& path, const std::vector<EveningReport>& evenings,
                       std::string& problem) {
    QFile file(path);
    // Opened here rather than by the PDF writer, so that errorString can give the reason for a
    // refusal. An existing file is emptied.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        problem = file.errorString().toStdString();
        return false;
    }
    QPdfWriter writer(&file);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // Set before the page size is read below, because width() and height() count in dots of this
    // resolution.
    writer.setResolution(150);
    writer.setTitle(QStringLiteral("Ovalis – Abend"));
    writer.setCreator(QStringLiteral("ovalis-report"));
    QPainter painter(&writer);
    if (!painter.isActive()) {
        problem = "kein PDF";
        return false;
    }
    const QRect page(0, 0, writer.width(), writer.height());
    for (std::size_t i = 0; i < evenings.size(); ++i) {
        // The writer begins with a page of its own, so a new one is needed only from the second
        // evening on.
        if (i > 0)
            writer.newPage();
        // The columns are lined up with blanks, which needs a font of fixed width; the hint finds
        // one where "monospace" is no known name. At 150 dots per inch, 18 pixels are about 8.6
        // points.
        QFont mono(QStringLiteral("monospace"));
        mono.setStyleHint(QFont::Monospace);
        mono.setPixelSize(18);
        painter.setFont(mono);
        painter.setPen(Qt::black);
        const QRect textArea(page.left(), page.top(), page.width(), page.height() * 6 / 10);
        painter.drawText(textArea, Qt::AlignLeft | Qt::AlignTop,
                         QString::fromStdString(eveningText(evenings[i])));
        const QRect chartArea(page.left(), page.top() + page.height() * 6 / 10, page.width(),
                              page.height() * 4 / 10);
        paintHistoryChart(painter, chartArea, QStringLiteral("Beste Runde je Abend"),
                          evenings[i].histories);
    }
    // The end of the PDF is written when the painter ends, so that comes before closing. The error
    // is asked after closing, when the last buffered bytes have gone out, so that a full disk, for
    // one, is reported.
    painter.end();
    file.close();
    if (file.error() != QFileDevice::NoError) {
        problem = file.errorString().toStdString();
        return false;
    }
    return true;
}

} // namespace report
