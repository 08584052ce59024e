// The chart of a race: each car's lap times over the lap number, drawn with
// Qt's own painting into an image.
#pragma once

#include "report/race_csv.h"
#include "report/results.h"

#include <QImage>
#include <QString>

#include <string>
#include <vector>

namespace report {

inline constexpr int ChartWidth = 1280;
inline constexpr int ChartHeight = 720;

// One colour per car number, the same in every chart.
QColor carColour(int car);

// The frame of the plot in the image: its left and bottom edges are the axes.
QRect plotFrame();

// The range of lap times on the y axis, in seconds; low < high always.
struct LapScale {
    double low = 0;
    double high = 1;
};
LapScale lapScale(std::vector<double> seconds);

// Ticks at round steps (1, 2 or 5 times a power of ten) from low to high;
// `ticks` is about how many, minStep the smallest step (1 for lap numbers).
std::vector<double> roundTicks(double low, double high, int ticks, double minStep = 0);

// The ticks of the lap axis, from lap 1 to lastLap (at least 2).
std::vector<double> lapTicks(int lastLap);

// The title: the race's start (the reset) as the record's file name gives it
// (2026-12-15_20-04-31.csv), or else the first passage's time, and the
// number of passages.
QString chartTitle(const std::string& recordPath, const RaceData& race);

// Lines of lap time (seconds) over lap number, one per car; each car's best
// lap ringed; a legend with car, driver and best lap. Needs a
// QGuiApplication for the fonts.
QImage drawRaceChart(const RaceData& race, const std::vector<CarStanding>& results,
                     const QString& title);

} // namespace report
