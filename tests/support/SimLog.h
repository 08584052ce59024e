// The simulator's event log (ovalis-sim --log), read back by the suites that
// hold a run against it. One line per event: the time in microseconds on the
// unit's monotonic clock, the event, then its fields, e.g. "rx poll 12",
// "rx reset-2 HEX", "tx HEX", "passage CAR TIME", "device PATH", "vanish MS",
// "forgotten CAR TIME", "dropped HEX", "undelivered HEX".
#pragma once

#include "sim/wire.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct SimEvent {
    std::int64_t us = 0;
    QByteArray what;        // "rx", "tx", "passage", ...
    QList<QByteArray> args; // the fields after it

    QByteArray arg(qsizetype i) const { return args.value(i); }
    bool is(const char* event, const char* first = nullptr) const {
        return what == event && (first == nullptr || arg(0) == first);
    }
    // What "rx reset-2" ends: the connect's (or a later) reset.
    bool isReset() const { return is("rx", "reset-2"); }
    // The bytes of "tx", "dropped" and "undelivered", written as hex.
    std::string bytes() const { return QByteArray::fromHex(arg(0)).toStdString(); }
    // The crossing of "passage CAR TIME" (and "forgotten CAR TIME").
    sim::Passage passage() const { return {arg(0).toUInt(), std::int32_t(arg(1).toLongLong())}; }
};

// The log's events in order; none when it cannot be read.
inline std::optional<std::vector<SimEvent>> readSimLog(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::vector<SimEvent> events;
    for (const QByteArray& line : file.readAll().split('\n')) {
        QList<QByteArray> fields = line.trimmed().split(' ');
        if (fields.size() < 2)
            continue;
        SimEvent event;
        event.us = fields.takeFirst().toLongLong();
        event.what = fields.takeFirst();
        event.args = std::move(fields);
        events.push_back(std::move(event));
    }
    return events;
}
