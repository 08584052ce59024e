// Turns the signals that ask a program to end (SIGTERM at a desktop logout or
// from kill, SIGINT from Ctrl+C in a terminal, SIGHUP when the terminal goes)
// into an ordinary event, so that the window closes as if the racer had
// closed it and the session file is saved. Without this the default action
// ends the process on the spot and the session of that run is lost.
#pragma once

#include <QObject>

class QSocketNotifier;
class QWidget;

class StopSignals : public QObject {
    Q_OBJECT
public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // From now on a stop signal closes the window; one that came earlier is
    // acted on once the event loop runs. Called when the window is complete:
    // its start-up processes pending events, which must not close it half-built.
    void closeOnStop(QWidget& window);

private:
    QSocketNotifier* notifier_ = nullptr;
};
