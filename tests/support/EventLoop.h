// Running Qt's event loop for a while, and waiting for a condition.
#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>

// Lets timers, sockets and queued signals run for the given time.
inline void runEventLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

inline void runEventLoop(std::chrono::milliseconds duration) {
    runEventLoop(int(duration.count()));
}

// Runs the event loop until done() holds; false if it did not within the limit.
inline bool runEventLoopUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        runEventLoop(10);
    }
    return true;
}

inline bool runEventLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return runEventLoopUntil(done, int(limit.count()));
}
