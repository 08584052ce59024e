// Telegrams as the control unit sends them, for the suites and the
// benchmarks that play the unit's end of the line.
#pragma once

#include "sim/wire.h"

#include <QByteArray>

#include <cstdint>

// A passage of the car at the unit's time in ms.
inline QByteArray telegramFor(unsigned car, std::int32_t time) {
    return QByteArray::fromStdString(sim::EncodePassage({car, time}));
}
