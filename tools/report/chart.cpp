#include "report/chart.h"

#include "report/shown_text.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

namespace report {

namespace {

struct LapPoint {
    int lap = 0; // the lap number: the car's lap count at the passage
    double seconds = 0;
};

// A step of 1, 2 or 5 times a power of ten that gives about `ticks` ticks.
double niceStep(double span, int ticks) {
    // The span must be above zero for the logarithm; roundTicks() sees to that. A span of 28 with
    // 12 ticks gives raw 2.33 and power 1, so 5 is the first factor that is large enough.
    const double raw = span / std::max(1, ticks);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double factor : {1.0, 2.0, 5.0})
        if (raw <= factor * power)
            return factor * power;
    // Reached when raw lies above five times the power: 0.9125 has the power 0.1 and gives a step
    // of 1.
    return 10 * power;
}

// Works on a copy, because nth_element reorders it. The list must not be empty; with an even count
// the upper of the two middle values is taken, so 8 and 9 give 9.
double median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2),
                     values.end());
    return values[values.size() / 2];
}

QString secondsText(double seconds) {
    return QString::number(seconds, 'f', 3);
}

// Points keep this far from the frame, so that none sits on an axis: the
// largest mark, a best lap's ring, is 10.5 px across its middle.
constexpr int Inset = 14;

QString passagesText(std::size_t count) {
    if (count == 0)
        return QStringLiteral("keine Durchfahrten");
    return count == 1 ? QStringLiteral("1 Durchfahrt")
                      : QStringLiteral("%1 Durchfahrten").arg(count);
}

} // namespace

QColor carColour(int car) {
    static const QColor colours[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28),
                                     QColor(0x2c, 0xa0, 0x2c), QColor(0xff, 0x7f, 0x0e),
                                     QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
                                     QColor(0xe3, 0x77, 0xc2), QColor(0x17, 0xbe, 0xcf)};
    // Numbers outside 1 to 8 share the end colours, which keeps the index inside the table: car 0
    // looks like car 1, car 12 like car 8.
    return colours[std::size_t(std::clamp(car, 1, 8) - 1)];
}

namespace {
constexpr int LegendWidth = 300;
}

QRect plotFrame() {
    // The margins hold the texts: the seconds to the left, the title above, the lap numbers and
    // the axis name below, the legend to the right.
    return QRect(80, 60, ChartWidth - 80 - LegendWidth - 40, ChartHeight - 60 - 70);
}

LapScale lapScale(std::vector<double> seconds) {
    if (seconds.empty())
        return {};
    // The range follows the ordinary laps: a crash or a stop of a minute
    // would squash every other lap into a line, so laps beyond three times
    // the median sit on the edge, marked as off the scale; so do laps of
    // 0 ms or less (a telegram read twice) while there are others.
    std::vector<double> ordinary;
    std::copy_if(seconds.begin(), seconds.end(), std::back_inserter(ordinary),
                 [](double s) { return s > 0; });
    // With no lap above zero the range is taken from the laps there are, so that they still get a
    // scale.
    if (ordinary.empty())
        ordinary = std::move(seconds);
    // Laps of 8, 8.2, 8.5 and 60 s have the median 8.5, so the top becomes 25.5 instead of 60. The
    // padding of 1.4 then widens the range to 6.6 to 26.9.
    const double typical = median(ordinary);
    LapScale scale;
    scale.low = *std::min_element(ordinary.begin(), ordinary.end());
    scale.high = *std::max_element(ordinary.begin(), ordinary.end());
    // Tripling a negative median would push the top below the laps themselves.
    if (typical > 0)
        scale.high = std::min(scale.high, 3 * typical);
    // Laps that are practically equal get a range of one second; otherwise the mapping to pixels
    // would divide by zero or magnify differences of a few milliseconds.
    if (scale.high - scale.low < 0.01)
        scale.high = scale.low + 1;
    const double pad = (scale.high - scale.low) * 0.08;
    // The padding does not take the axis below zero unless a lap itself lies there: 1 to 21 s has
    // a padding of 1.6 and starts at 0.
    scale.low = scale.low >= 0 ? std::max(0.0, scale.low - pad) : scale.low - pad;
    scale.high += pad;
    return scale;
}

std::vector<double> roundTicks(double low, double high, int ticks, double minStep) {
    std::vector<double> at;
    // Written as a negation so that a NaN limit is turned away as well as an empty range.
    if (!(high > low))
        return at;
    // minStep keeps lap ticks on whole numbers: for laps 1 to 2 the computed step would be 0.1.
    // The small tolerances in the loop keep a tick that lies exactly on a limit despite rounding.
    const double step = std::max(minStep, niceStep(high - low, ticks));
    // Each tick a multiple of the step, not a sum of steps: no drift.
    for (double k = std::ceil(low / step - 1e-9); k * step <= high + step * 1e-9; ++k)
        at.push_back(k * step);
    return at;
}

std::vector<double> lapTicks(int lastLap) {
    // The same lower limit of 2 as in drawRaceChart(), so that ticks and axis cover the same laps.
    const int lapMax = std::max(lastLap, 2);
    std::vector<double> at = roundTicks(1, lapMax, 12, 1);
    // Lap 1, where the axis starts, is marked too unless a round number is
    // close by: 1, 5, 10 but 2, 4, 6.
    const double step = at.size() > 1 ? at[1] - at[0] : 1;
    // Up to lap 29 the ticks are 5, 10 and so on; 5 lies 4 away from lap 1, more than half a step,
    // so 1 is added. Up to lap 20 they start at 2, too close for another label.
    if (at.empty() || at.front() - 1 > step / 2)
        at.insert(at.begin(), 1);
    return at;
}

QString chartTitle(const std::string& recordPath, const RaceData& race) {
    static const QRegularExpression startInName(
        QStringLiteral(R"(^(\d{4})-(\d\d)-(\d\d)_(\d\d)-(\d\d)-(\d\d)(?:_\d+)?\.csv$)"));
    static const QRegularExpression passageTime(
        QStringLiteral(R"(^(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)\.\d{3}$)"));
    const auto when = [](const QRegularExpressionMatch& m) {
        return QStringLiteral("%1.%2.%3 um %4:%5:%6")
            .arg(m.captured(3), m.captured(2), m.captured(1), m.captured(4), m.captured(5),
                 m.captured(6));
    };
    const QString name =
        QString::fromStdString(std::filesystem::path(recordPath).filename().string());
    const QString brokenOff = race.abortedAt.empty() ? QString() : QStringLiteral(", abgebrochen");
    if (const auto m = startInName.match(name); m.hasMatch())
        return QStringLiteral("Rennen vom ") + when(m) + QStringLiteral(", ") +
               passagesText(race.rows.size()) + brokenOff;
    if (const auto m = passageTime.match(QString::fromStdString(race.firstTime)); m.hasMatch())
        return QStringLiteral("Rennen vom ") + when(m) + QStringLiteral(" (erste Durchfahrt), ") +
               passagesText(race.rows.size()) + brokenOff;
    return QStringLiteral("Rennprotokoll ohne Durchfahrten");
}

QImage drawRaceChart(const RaceData& race, const std::vector<CarStanding>& results,
                     const QString& title) {
    std::map<int, std::vector<LapPoint>> laps;
    std::vector<double> all;
    int lastLap = 1;
    for (const RecordRow& row : race.rows) {
        // A lap after the car's finish is no lap of the race.
        if (!row.lap || row.afterFinish)
            continue;
        laps[row.car].push_back({row.lapCount, *row.lap / 1000.0});
        all.push_back(*row.lap / 1000.0);
        lastLap = std::max(lastLap, row.lapCount);
    }

    QImage image(ChartWidth, ChartHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setPixelSize(14);
    painter.setFont(font);
    const QFontMetrics metrics(font);

    QFont titleFont = font;
    titleFont.setPixelSize(20);
    titleFont.setBold(true);
    painter.setFont(titleFont);
    painter.setPen(Qt::black);
    painter.drawText(QRect(0, 10, ChartWidth, 30), Qt::AlignHCenter, title);
    painter.setFont(font);

    const QRect plot = plotFrame();
    const QRect inner = plot.adjusted(Inset, Inset, -Inset, -Inset);
    const LapScale scale = lapScale(all);
    const double low = scale.low;
    const double high = scale.high;
    const int lapMin = 1;
    const int lapMax = std::max(lastLap, 2);
    auto xOf = [&](double lap) {
        return inner.left() + (lap - lapMin) / (double(lapMax) - lapMin) * inner.width();
    };
    auto yOf = [&](double seconds) {
        return inner.bottom() - (seconds - low) / (high - low) * inner.height();
    };

    // Grid and axes.
    for (const double s : roundTicks(low, high, 8)) {
        const double y = yOf(s);
        painter.setPen(QPen(QColor(0xdd, 0xdd, 0xdd), 1));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(Qt::black);
        painter.drawText(QRectF(0, y - 10, plot.left() - 8, 20), Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(s, 'g', 6));
    }
    for (const double lap : lapTicks(lapMax)) {
        const double x = xOf(lap);
        painter.setPen(QPen(QColor(0xdd, 0xdd, 0xdd), 1));
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        painter.setPen(Qt::black);
        painter.drawText(QRectF(x - 50, plot.bottom() + 6, 100, 20), Qt::AlignHCenter,
                         QString::number(std::llround(lap)));
    }
    painter.setPen(QPen(Qt::black, 1.5));
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    painter.drawLine(plot.bottomLeft(), plot.topLeft());
    painter.drawText(QRect(plot.left(), plot.bottom() + 30, plot.width(), 24), Qt::AlignHCenter,
                     QStringLiteral("Runde"));
    painter.save();
    painter.translate(20, plot.center().y());
    painter.rotate(-90);
    painter.drawText(QRect(-150, -12, 300, 24), Qt::AlignHCenter, QStringLiteral("Rundenzeit [s]"));
    painter.restore();

    // One line per car; a break where laps are missing from the record.
    // Inside the frame only, never on it.
    painter.setClipRect(plot.adjusted(2, 0, 0, -2));
    for (const auto& [car, points] : laps) {
        const QColor colour = carColour(car);
        painter.setPen(QPen(colour, 2));
        // Separate segments, not one path: a path of a long race crosses
        // itself thousands of times, and filling its outline took minutes.
        std::vector<QLineF> segments;
        for (std::size_t i = 1; i < points.size(); ++i) {
            // Lap counts are never negative: lap - 1 cannot overflow.
            if (points[i].lap - 1 != points[i - 1].lap)
                continue;
            segments.emplace_back(
                QPointF(xOf(points[i - 1].lap), yOf(std::clamp(points[i - 1].seconds, low, high))),
                QPointF(xOf(points[i].lap), yOf(std::clamp(points[i].seconds, low, high))));
        }
        painter.drawLines(segments.data(), int(segments.size()));
        painter.setBrush(colour);
        for (const LapPoint& p : points) {
            const double shown = std::clamp(p.seconds, low, high);
            const QPointF at(xOf(p.lap), yOf(shown));
            if (shown != p.seconds) {
                // Off the scale: a triangle pointing the way it went.
                const double dir = p.seconds > high ? -1 : 1;
                painter.drawPolygon(
                    QPolygonF({at + QPointF(0, 7 * dir), at + QPointF(-5, 0), at + QPointF(5, 0)}));
            } else {
                painter.drawEllipse(at, 2.5, 2.5);
            }
        }
    }

    // Each car's best lap: a ring around the lap that set it.
    for (const CarStanding& result : results) {
        if (!result.bestLap)
            continue;
        const auto& points = laps[result.car];
        const auto best = std::find_if(points.begin(), points.end(), [&](const LapPoint& p) {
            return std::lround(p.seconds * 1000) == *result.bestLap && p.lap >= 2;
        });
        if (best == points.end())
            continue;
        const QPointF at(xOf(best->lap), yOf(std::clamp(best->seconds, low, high)));
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::black, 3));
        painter.drawEllipse(at, 9, 9);
        painter.setPen(QPen(carColour(result.car), 2));
        painter.drawEllipse(at, 9, 9);
    }
    // A race that ended: the winner's finish as a line across the plot.
    const auto finish = std::find_if(race.rows.begin(), race.rows.end(),
                                     [](const RecordRow& row) { return row.place == 1; });
    if (finish != race.rows.end()) {
        const double x = xOf(finish->lapCount);
        painter.setPen(QPen(Qt::black, 3, Qt::DashLine));
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        painter.drawText(QRectF(x + 6, plot.top() + 4, 120, 20), Qt::AlignLeft,
                         QStringLiteral("Ziel"));
    }
    painter.setClipping(false);

    // Legend in race order.
    int y = plot.top();
    const int x = plot.right() + 30;
    painter.setPen(Qt::black);
    painter.drawText(QRect(x, y, LegendWidth, 20), Qt::AlignLeft,
                     QStringLiteral("Platz, Auto, Fahrer, beste Runde"));
    y += 28;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const CarStanding& r = results[i];
        painter.setPen(QPen(carColour(r.car), 3));
        painter.drawLine(x, y + 9, x + 24, y + 9);
        painter.setPen(Qt::black);
        const QString driver = QString::fromStdString(escapedControls(r.driver));
        QString text = QStringLiteral("%1. Auto %2").arg(i + 1).arg(r.car);
        if (!driver.isEmpty())
            text += QStringLiteral(" \u2013 ") + driver;
        text += r.bestLap
                    ? QStringLiteral(", ") + secondsText(*r.bestLap / 1000.0) + QStringLiteral(" s")
                    : QStringLiteral(", keine beste Runde");
        painter.drawText(QRect(x + 32, y, LegendWidth - 32, 20), Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(text, Qt::ElideMiddle, LegendWidth - 32));
        y += 24;
    }
    y += 8;
    painter.setPen(QPen(Qt::black, 3));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(x + 12, y + 9), 8, 8);
    painter.setPen(Qt::black);
    painter.drawText(QRect(x + 32, y, LegendWidth - 32, 20), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("beste Runde des Autos"));
    y += 24;
    painter.setBrush(Qt::black);
    painter.drawPolygon(
        QPolygonF({QPointF(x + 12, y + 2), QPointF(x + 7, y + 9), QPointF(x + 17, y + 9)}));
    painter.drawText(QRect(x + 32, y, LegendWidth - 32, 20), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Runde außerhalb der Skala"));
    painter.end();
    return image;
}

} // namespace report
