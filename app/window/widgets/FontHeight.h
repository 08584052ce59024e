// Font heights in the window's convention: a negative height is the character
// height without internal leading (Qt's pixel size), a positive one is the
// height of the whole character cell (ascent plus descent).
#pragma once

#include <QFont>

QFont withFontHeight(QFont font, int height);
