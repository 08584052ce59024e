// What the real-time races against the simulator share: the event loop run
// for a while or until something happened, the settings a run takes from
// its environment, and the bytes behind a line of the raw pane.
#pragma once

#include "support/EventLoop.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <QTimer>

#include <functional>
#include <string>

namespace race_loop {

inline double fromEnvironment(const char* name, double fallback) {
    const QByteArray value = qgetenv(name);
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok && number > 0 ? number : fallback;
}

// The bytes of a raw-pane line, as the tick read them.
inline std::string bytesOfRawLine(const QString& line) {
    std::string bytes;
    for (const QChar c : line) {
        const char16_t u = c.unicode();
        if (u >= 0x2400 && u < 0x2420)
            bytes += char(u - 0x2400);
        else if (u == 0x2421)
            bytes += char(0x7F);
        else
            bytes += char(u); // every other byte is shown as its Latin-1 character
    }
    return bytes;
}

} // namespace race_loop
