// The chart of a race: each car's lap times over the lap number, drawn with
// Qt's own painting into an image.
#pragma once

#include "race_csv.h"
#include "results.h"

#include <QImage>
#include <QString>

#include <vector>

namespace report {

inline constexpr int ChartWidth = 1280;
inline constexpr int ChartHeight = 720;

// One colour per car number, the same in every chart.
QColor carColour(int car);

// Lines of lap time (seconds) over lap number, one per car; each car's best
// lap ringed; a legend with car, driver and best lap. Needs a
// QGuiApplication for the fonts.
QImage drawRaceChart(const std::vector<RecordRow>& rows, const std::vector<CarResult>& results,
                     const QString& title);

} // namespace report
