// Text from outside (a driver's name, a device's or a file's name) on its
// way into the window's controls and from there to the page, the speech and
// the race record.
#pragma once

#include "timing/short_text.h"

#include <QByteArray>
#include <QString>
#include <QTextDocument>

#include <string_view>

// A name cut as every other view cuts it (timing/short_text.h). A
// character takes at most two UTF-16 units, so the first 2N units hold the
// first N characters: only they are converted, however long the name.
inline QString shortText(const QString& text) {
    const QByteArray utf8 = text.left(2 * qsizetype(timing::ShortTextCharacters)).toUtf8();
    const std::string_view kept =
        timing::firstCharacters(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    return QString::fromUtf8(kept.data(), qsizetype(kept.size()));
}

// A tool tip guesses rich text as a label does, and rich text loads images
// from paths: a text that looks like markup is given as the plain paragraph
// it is.
inline QString plainToolTip(const QString& text) {
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}
