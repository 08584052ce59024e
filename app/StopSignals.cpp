#include "StopSignals.h"

#include <QSocketNotifier>
#include <QWidget>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

#ifdef Q_OS_UNIX
namespace {

const int stopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// A signal handler can reach nothing but static state; the handler only
// writes one byte into this pipe, which the event loop then reads.
int pipeEnds[2] = {-1, -1};

void onStopSignal(int) {
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(pipeEnds[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent) {
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    notifier_->setEnabled(false);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // One-shot: a second Ctrl+C ends a program whose window does not close.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int signal : stopSignals)
        ::sigaction(signal, &action, nullptr);
}

void StopSignals::closeOnStop(QWidget& window) {
    if (notifier_ == nullptr)
        return;
    connect(notifier_, &QSocketNotifier::activated, &window, [&window] {
        char bytes[16];
        while (::read(pipeEnds[0], bytes, sizeof bytes) > 0) {
        }
        window.close();
    });
    notifier_->setEnabled(true);
}

StopSignals::~StopSignals() {
    if (notifier_ == nullptr)
        return;
    for (const int signal : stopSignals)
        std::signal(signal, SIG_DFL);
    delete notifier_;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}
#else
// Windows has no such signals for a window program: a logout closes its windows.
StopSignals::StopSignals(QObject* parent) : QObject(parent) {}
void StopSignals::closeOnStop(QWidget&) {}
StopSignals::~StopSignals() = default;
#endif
