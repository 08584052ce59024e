// How bytes from the serial line appear as one line of a log pane: every byte
// stays one visible character. Control bytes would break or hide the line, so
// they are shown as their Unicode control pictures; the others as Latin-1.
#pragma once

#include <QByteArrayView>
#include <QString>

inline QString rawLine(QByteArrayView bytes) {
    QString line(bytes.size(), Qt::Uninitialized);
    QChar* out = line.data();
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20)
            *out++ = QChar(0x2400 + byte);
        else if (byte == 0x7F)
            *out++ = QChar(0x2421);
        else
            *out++ = QChar(byte);
    }
    return line;
}
