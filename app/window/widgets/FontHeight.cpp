#include "window/widgets/FontHeight.h"

#include <QFontMetrics>

#include <cstdlib>

QFont withFontHeight(QFont font, int height) {
    if (height < 0) {
        font.setPixelSize(-height);
        return font;
    }
    // The cell-to-em ratio depends on the family; measure it once at a large
    // size, then settle on the pixel size whose cell comes closest.
    font.setPixelSize(100);
    const double cellPerEm = QFontMetrics(font).height() / 100.0;
    int best = std::max(1, static_cast<int>(height / cellPerEm + 0.5));
    int bestError = 1 << 30;
    for (int candidate = std::max(1, best - 2); candidate <= best + 2; ++candidate) {
        font.setPixelSize(candidate);
        const int error = std::abs(QFontMetrics(font).height() - height);
        if (error < bestError) {
            bestError = error;
            best = candidate;
        }
    }
    font.setPixelSize(best);
    return font;
}
