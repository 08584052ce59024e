// The real main window on a line whose far end stands in for the control
// unit: a pseudo-terminal that the window opens as COM1. The suites'
// FormFixture and the benchmarks both make their window with the
// environment and the connect below; LinkedWindow is the whole of it for a
// benchmark, which drives the poll cycle and watches the far side of the line.
#pragma once

#include "support/IsolatedPortNames.h"
#include "support/PseudoTerminal.h"
#include "support/ResidentMemory.h"
#include "support/Telegram.h"
#include "window/Form1.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <thread>

// A window's environment away from this machine: its port names lead only
// where `mapped` says, its session file is in `folder`, and its blocking
// waits are handed to `wait`.
inline FormEnvironment isolatedEnvironment(const QTemporaryDir& folder, PortNames::Overrides mapped,
                                           std::function<void(int)> wait) {
    FormEnvironment environment;
    environment.portNames = isolatedPortNames(std::move(mapped));
    environment.wait = std::move(wait);
    environment.iniFileName = folder.filePath(QStringLiteral("ovalis.ini")).toStdString();
    return environment;
}

// After a connect or a reset while connected (`by`): the control unit takes
// the reset command off the line, and the poll timer that it started is
// stopped again at once, so that from here the caller drives every tick and
// no real one runs beside it (a real tick takes the poll or the reply the
// caller waits for). Empty when so, else what went wrong.
inline std::string takeOverThePolls(TForm1& form, const PseudoTerminal& unit,
                                    const std::string& by) {
    const QByteArray reset = unit.read(4);
    if (reset != "\"=1$")
        return "the reset command of " + by + " did not come; the line had \"" +
               reset.toStdString() + "\"";
    if (!form.Timer1->isActive())
        return by + " starts the polls, but the poll timer is not running";
    form.Timer1->stop();
    return {};
}

// Presses "verbinden" on the first port of the list. Empty when the window
// connected, else what went wrong, with the status log.
inline std::string pressConnect(TForm1& form) {
    form.setListBoxItemIndex(0);
    form.ButtonConnectSerPort->click();
    if (!form.isConnected())
        return "the window did not connect; its status log:\n" +
               form.MemoDebugOutput->toPlainText().toStdString();
    return {};
}

// The benchmarks need no display; one that is set on purpose is kept.
inline void useOffscreenUnlessChosen() {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The descriptor this process holds on the given path, -1 if none. The
// window opens the slave itself; reading its input queue size through the
// same descriptor tells exactly when a telegram has crossed the line.
inline int ownDescriptorOf(const std::string& path) {
    const QString target = QFileInfo(QString::fromStdString(path)).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& entry : fds.entryList(QDir::Files | QDir::System)) {
        if (QFileInfo(fds.filePath(entry)).symLinkTarget() == target)
            return entry.toInt();
    }
    return -1;
}

// The window shown on Qt's platform (offscreen for the benchmarks) and
// linked to its own pseudo-terminal. Throws when a step fails: a benchmark
// has no test to fail.
class LinkedWindow {
public:
    // `wait` is the window's blocking wait: empty for none (the connect then
    // takes no time), or the real one. With `record`, the race record is on,
    // in the window's temporary folder. `adjust` changes the rest of the
    // window's environment before it is made (speech, for one).
    explicit LinkedWindow(std::function<void(int)> wait = {}, bool record = false,
                          const std::function<void(FormEnvironment&)>& adjust = {}) {
        if (!track_.valid() || !folder_.isValid())
            throw std::runtime_error("no pseudo-terminal or temporary folder");
        FormEnvironment environment = isolatedEnvironment(
            folder_, {{"COM1", track_.slavePath()}}, wait ? std::move(wait) : [](int) {});
        environment.decimalSeparator = std::string(1, ',');
        if (record)
            environment.recordFolder = folder_.filePath(QStringLiteral("races")).toStdString();
        if (adjust)
            adjust(environment);
        form_ = std::make_unique<TForm1>(std::move(environment));
        form_->show();
        waitUntilExposed();
    }

    ~LinkedWindow() { form_->close(); }

    TForm1& form() { return *form_; }
    const PseudoTerminal& track() const { return track_; }

    // Presses "verbinden" on COM1 and takes the reset command off the line;
    // the poll timer the connect started runs on.
    void connect() {
        check(pressConnect(*form_));
        findOwnDescriptor();
        if (track_.read(4) != "\"=1$")
            throw std::runtime_error("the reset command of the connect did not come");
    }

    // Connects and takes over the polls: from here the benchmark drives
    // every tick, and no real one runs beside it.
    void connectForHandTicks() {
        check(pressConnect(*form_));
        findOwnDescriptor();
        check(takeOverThePolls(*form_, track_, "the connect"));
    }

    // Writes the bytes as the control unit would and returns once all of them
    // wait at the window's end of the line.
    void sendFromUnit(const QByteArray& bytes) const {
        int before = waitingAtWindow();
        if (!track_.write(bytes))
            throw std::runtime_error("write to the pseudo-terminal failed");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (waitingAtWindow() < before + bytes.size()) {
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("the telegram did not reach the window");
            std::this_thread::yield();
        }
    }

    // Takes what the window sent off the line without waiting for more.
    QByteArray takeSent() const {
        QByteArray got;
        char chunk[4096];
        for (;;) {
            pollfd readable{track_.master(), POLLIN, 0};
            if (::poll(&readable, 1, 0) <= 0)
                return got;
            const ssize_t n = ::read(track_.master(), chunk, sizeof chunk);
            if (n <= 0)
                return got;
            got.append(chunk, qsizetype(n));
        }
    }

    // Shows the log panes (worst case for appending) or the front panel.
    void showSetupPage(bool setup) {
        form_->PageControl->setCurrentWidget(setup ? form_->TabSheetSetup : form_->TabSheetFront);
        QApplication::processEvents();
    }

private:
    static void check(const std::string& problem) {
        if (!problem.empty())
            throw std::runtime_error(problem);
    }

    void findOwnDescriptor() {
        slave_ = ownDescriptorOf(track_.slavePath());
        if (slave_ < 0)
            throw std::runtime_error("the window's descriptor of the line was not found");
    }

    int waitingAtWindow() const {
        int count = 0;
        ::ioctl(slave_, FIONREAD, &count);
        return count;
    }

    void waitUntilExposed() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!(form_->windowHandle() && form_->windowHandle()->isExposed()) &&
               std::chrono::steady_clock::now() < deadline)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        QApplication::processEvents();
    }

    PseudoTerminal track_;
    QTemporaryDir folder_;
    std::unique_ptr<TForm1> form_;
    int slave_ = -1;
};

// An adjustment that switches the standings page on at this port of
// 127.0.0.1; 0 leaves it off. The benchmark's clients all come from
// 127.0.0.1: that one device may take every place.
inline std::function<void(FormEnvironment&)> withScoreboard(int port) {
    return [port](FormEnvironment& environment) {
        environment.scoreboard.port = port;
        environment.scoreboardLimits.connectionsPerDevice =
            environment.scoreboardLimits.connections;
        environment.scoreboardLimits.keptPlaces = 0;
    };
}
