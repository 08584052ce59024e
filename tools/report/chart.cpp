#include "chart.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <map>

namespace report {

namespace {

struct LapPoint {
    int lap = 0; // the lap number: the car's lap count at the passage
    double seconds = 0;
};

// A step of 1, 2 or 5 times a power of ten that gives about `ticks` ticks.
double niceStep(double span, int ticks) {
    const double raw = span / std::max(1, ticks);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double factor : {1.0, 2.0, 5.0})
        if (raw <= factor * power)
            return factor * power;
    return 10 * power;
}

double median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2),
                     values.end());
    return values[values.size() / 2];
}

QString secondsText(double seconds) {
    return QString::number(seconds, 'f', 3);
}

} // namespace

QColor carColour(int car) {
    static const QColor colours[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28),
                                     QColor(0x2c, 0xa0, 0x2c), QColor(0xff, 0x7f, 0x0e),
                                     QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
                                     QColor(0xe3, 0x77, 0xc2), QColor(0x17, 0xbe, 0xcf)};
    return colours[std::size_t(std::clamp(car, 1, 8) - 1)];
}

QImage drawRaceChart(const std::vector<RecordRow>& rows, const std::vector<CarResult>& results,
                     const QString& title) {
    std::map<int, std::vector<LapPoint>> laps;
    std::vector<double> all;
    int lastLap = 1;
    for (const RecordRow& row : rows) {
        if (!row.lap)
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

    const int legendWidth = 300;
    const QRect plot(80, 60, ChartWidth - 80 - legendWidth - 40, ChartHeight - 60 - 70);

    // The y range follows the ordinary laps: a crash or a stop of a minute
    // would squash every other lap into a line, so laps beyond three times
    // the median sit on the edge, marked as off the scale.
    double low = 0;
    double high = 1;
    if (!all.empty()) {
        std::vector<double> positive;
        std::copy_if(all.begin(), all.end(), std::back_inserter(positive),
                     [](double s) { return s > 0; });
        if (positive.empty())
            positive = all;
        const double typical = median(positive);
        low = *std::min_element(positive.begin(), positive.end());
        high = std::min(*std::max_element(positive.begin(), positive.end()), 3 * typical);
        if (high - low < 0.01)
            high = low + 1;
        const double pad = (high - low) * 0.08;
        low = std::max(0.0, low - pad);
        high += pad;
    }
    const int lapMin = 1;
    const int lapMax = std::max(lastLap, 2);
    auto xOf = [&](double lap) {
        return plot.left() + (lap - lapMin) / double(lapMax - lapMin) * plot.width();
    };
    auto yOf = [&](double seconds) {
        return plot.bottom() - (seconds - low) / (high - low) * plot.height();
    };

    // Grid and axes.
    painter.setPen(QPen(QColor(0xdd, 0xdd, 0xdd), 1));
    const double yStep = niceStep(high - low, 8);
    for (double s = std::ceil(low / yStep) * yStep; s <= high + 1e-9; s += yStep) {
        const double y = yOf(s);
        painter.setPen(QPen(QColor(0xdd, 0xdd, 0xdd), 1));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(Qt::black);
        painter.drawText(QRectF(0, y - 10, plot.left() - 8, 20), Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(s, 'g', 6));
    }
    const double xStep = std::max(1.0, niceStep(lapMax - lapMin, 12));
    // Ticks on round lap numbers; lap 1 always has one.
    std::vector<double> lapTicks{double(lapMin)};
    for (double lap = std::ceil((lapMin + 1) / xStep) * xStep; lap <= lapMax + 1e-9; lap += xStep)
        if (lap - lapMin >= xStep / 2)
            lapTicks.push_back(lap);
    for (const double lap : lapTicks) {
        const double x = xOf(lap);
        painter.setPen(QPen(QColor(0xdd, 0xdd, 0xdd), 1));
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        painter.setPen(Qt::black);
        painter.drawText(QRectF(x - 30, plot.bottom() + 6, 60, 20), Qt::AlignHCenter,
                         QString::number(int(lap)));
    }
    painter.setPen(QPen(Qt::black, 1.5));
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    painter.drawLine(plot.bottomLeft(), plot.topLeft());
    painter.drawText(QRect(plot.left(), plot.bottom() + 30, plot.width(), 24), Qt::AlignHCenter,
                     QStringLiteral("Lap"));
    painter.save();
    painter.translate(20, plot.center().y());
    painter.rotate(-90);
    painter.drawText(QRect(-150, -12, 300, 24), Qt::AlignHCenter, QStringLiteral("Lap time [s]"));
    painter.restore();

    // One line per car; a break where laps are missing from the record.
    painter.setClipRect(plot.adjusted(-8, -8, 8, 8));
    for (const auto& [car, points] : laps) {
        const QColor colour = carColour(car);
        painter.setPen(QPen(colour, 2));
        painter.setBrush(colour);
        QPainterPath path;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const double shown = std::clamp(points[i].seconds, low, high);
            const QPointF at(xOf(points[i].lap), yOf(shown));
            if (i == 0 || points[i].lap != points[i - 1].lap + 1)
                path.moveTo(at);
            else
                path.lineTo(at);
        }
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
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
    for (const CarResult& result : results) {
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
    painter.setClipping(false);

    // Legend in race order.
    int y = plot.top();
    const int x = plot.right() + 30;
    painter.setPen(Qt::black);
    painter.drawText(QRect(x, y, legendWidth, 20), Qt::AlignLeft,
                     QStringLiteral("Place, car, driver, best lap"));
    y += 28;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const CarResult& r = results[i];
        painter.setPen(QPen(carColour(r.car), 3));
        painter.drawLine(x, y + 9, x + 24, y + 9);
        painter.setPen(Qt::black);
        QString driver = QString::fromStdString(r.driver).simplified();
        QString text = QStringLiteral("%1. Car %2").arg(i + 1).arg(r.car);
        if (!driver.isEmpty())
            text += QStringLiteral(" \u2013 ") + driver;
        text += r.bestLap
                    ? QStringLiteral(", ") + secondsText(*r.bestLap / 1000.0) + QStringLiteral(" s")
                    : QStringLiteral(", no best lap");
        painter.drawText(QRect(x + 32, y, legendWidth - 32, 20), Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(text, Qt::ElideMiddle, legendWidth - 32));
        y += 24;
    }
    y += 8;
    painter.setPen(QPen(Qt::black, 3));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(x + 12, y + 9), 8, 8);
    painter.setPen(Qt::black);
    painter.drawText(QRect(x + 32, y, legendWidth - 32, 20), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("best lap of the car"));
    y += 24;
    painter.setBrush(Qt::black);
    painter.drawPolygon(
        QPolygonF({QPointF(x + 12, y + 2), QPointF(x + 7, y + 9), QPointF(x + 17, y + 9)}));
    painter.drawText(QRect(x + 32, y, legendWidth - 32, 20), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("lap off the scale"));
    painter.end();
    return image;
}

} // namespace report
