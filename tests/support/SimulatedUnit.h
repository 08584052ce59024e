// The simulated control unit (ovalis-sim) as a process of the test, on a
// pseudo-terminal of its own that it keeps a link to. The link is made only
// once the terminal is open, so a test that waits for it cannot connect too
// early, and it is where the window's port name points.
#pragma once

#include "support/EventLoop.h"

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

class SimulatedUnit {
public:
    // The simulator's path, as the suite's build gives it (OVALIS_SIM_PATH).
    explicit SimulatedUnit(QString program) : program_(std::move(program)) {}
    ~SimulatedUnit() { stop(); }
    SimulatedUnit(const SimulatedUnit&) = delete;
    SimulatedUnit& operator=(const SimulatedUnit&) = delete;

    // Starts it with --link LINK and the further options; false if it did not
    // start or its link did not appear within five seconds. Its complaints go
    // to the test's stderr, where a refused option is seen.
    [[nodiscard]] bool start(const QString& link, const QStringList& options) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(program_, QStringList{QStringLiteral("--link"), link} + options);
        return process_.waitForStarted() &&
               runEventLoopUntil([&] { return QFile::exists(link); }, 5000);
    }

    // Ends it and waits until it has, so that its log is complete.
    void stop() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        process_.waitForFinished(5000);
    }

private:
    QString program_;
    QProcess process_;
};
