// Running Qt's event loop for a while, and waiting for a condition.
#pragma once

#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>

// Lets timers, sockets and queued signals run for the given time, each timer
// on time: unlike QTest::qWait, which sleeps between its passes over the
// events, this runs an event loop that waits for them.
inline void runEventLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

inline void runEventLoop(std::chrono::milliseconds duration) {
    runEventLoop(int(duration.count()));
}

// Runs the event loop until done() holds; false if it did not within the
// limit. QTest::qWaitFor, with the limit in the unit the suites use.
inline bool runEventLoopUntil(const std::function<bool()>& done, int limitMs) {
    return QTest::qWaitFor(done, limitMs);
}

inline bool runEventLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return runEventLoopUntil(done, int(limit.count()));
}
