#include "serial/BlockSerial.h"

#include <QDeadlineTimer>
#include <QFile>

#include <algorithm>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Qt reports why an open failed only as its own error kind.
int errnoForOpenFailure(QSerialPort::SerialPortError error,
                        [[maybe_unused]] const QString& devicePath) {
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return ENOENT;
    case QSerialPort::PermissionError:
#ifdef Q_OS_UNIX
        // Qt says the same when another program holds its lock file, which
        // it takes for any device it is given.
        if (!terminal::isTerminalPath(QFile::encodeName(devicePath)))
            return ENOTTY;
        if (::access(QFile::encodeName(devicePath).constData(), R_OK | W_OK) == 0)
            return EBUSY;
#endif
        return EACCES;
    case QSerialPort::OpenError:
        return EBUSY;
    default:
        if (!terminal::isTerminalPath(QFile::encodeName(devicePath)))
            return ENOTTY;
        return EIO;
    }
}

bool toQtParity(char parity, QSerialPort::Parity* out) {
    switch (parity) {
    case 'N':
    case 'n':
        *out = QSerialPort::NoParity;
        return true;
    case 'E':
    case 'e':
        *out = QSerialPort::EvenParity;
        return true;
    case 'O':
    case 'o':
        *out = QSerialPort::OddParity;
        return true;
    default:
        return false;
    }
}

#if defined(Q_OS_UNIX) && QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
// Qt 6.8 empties a terminal's input queue as it opens it; Qt 6.4 left it.
// When the waiting input is to be kept, it is read off first through a
// handle of its own, which stays open until Qt has the device so that the
// line is not hung up in between.
class InputKeeper {
public:
    InputKeeper(const std::string& path, bool keep, QByteArray& into) {
        if (!keep)
            return;
        handle_ = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (handle_ < 0 || terminal::makeRaw(handle_, false, false) != 0)
            return;
        char chunk[4096];
        for (ssize_t got; (got = ::read(handle_, chunk, sizeof chunk)) > 0;)
            into.append(chunk, got);
    }
    ~InputKeeper() {
        if (handle_ >= 0)
            ::close(handle_);
    }
    InputKeeper(const InputKeeper&) = delete;
    InputKeeper& operator=(const InputKeeper&) = delete;

private:
    int handle_ = -1;
};
#endif

} // namespace

BlockSerial::BlockSerial(PortNames names, QObject* parent)
    : QObject(parent), names_(std::move(names)) {
    connect(&port_, &QSerialPort::errorOccurred, this, &BlockSerial::onPortError);
}

BlockSerial::~BlockSerial() {
    CloseSocket();
}

void BlockSerial::Connect(const QString& portName, OnOpen onOpen) {
    if (port_.isOpen())
        CloseSocket();
    if (onOpen == OnOpen::Purge)
        leftover_.clear();
    devicePath_ = names_.devicePath(portName);
    if (devicePath_.isEmpty()) {
        lastError_ = ENOENT;
        return;
    }
#ifdef Q_OS_UNIX
    // Qt would open a regular file as well; a port is only ever a terminal.
    struct stat info {};
    if (::stat(QFile::encodeName(devicePath_).constData(), &info) != 0) {
        lastError_ = errno;
        return;
    }
    if (!S_ISCHR(info.st_mode)) {
        lastError_ = ENOTTY;
        return;
    }
    // Asked before Qt opens it, which would change the other program's line
    // settings. A second plain open of a device in use changes nothing.
    const QByteArray encodedPath = QFile::encodeName(devicePath_);
    const std::string path = encodedPath.toStdString();
    if (heldElsewhere(path, onOpen)) {
        lastError_ = terminal::isTerminalPath(encodedPath) ? EBUSY : ENOTTY;
        return;
    }
#endif
    port_.setPortName(devicePath_);
#if defined(Q_OS_UNIX) && QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    const InputKeeper keeper(path, onOpen == OnOpen::KeepInput, leftover_);
#endif
    if (!port_.open(QIODevice::ReadWrite)) {
        lastError_ = errnoForOpenFailure(port_.error(), devicePath_);
        return;
    }
#ifdef Q_OS_UNIX
    if (!::isatty(port_.handle())) {
        closePort();
        lastError_ = ENOTTY;
        return;
    }
    if (!lockDevice()) {
        closePort();
        lastError_ = EBUSY;
        return;
    }
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // Qt 6.8 takes the end of input of a hung-up terminal (a read of 0
    // bytes) without a word, where Qt 6.4 reported a read error: the handle
    // is watched here as well, so a vanished device is still noticed by the
    // event loop.
    hangUpWatch_ = std::make_unique<QSocketNotifier>(port_.handle(), QSocketNotifier::Read);
    connect(hangUpWatch_.get(), &QSocketNotifier::activated, this, &BlockSerial::noticeVanished);
#endif
#endif
    // A pseudo-terminal has no modem lines; the open still counts.
    setModemLine(ModemLine::RequestToSend, true);
    setModemLine(ModemLine::DataTerminalReady, true);
    if (onOpen == OnOpen::Purge)
        port_.clear(QSerialPort::AllDirections);
    lastError_ = 0;
}

bool BlockSerial::heldElsewhere(const std::string& path, OnOpen onOpen) {
    if (holderSurvey_)
        return holderSurvey_->holds(path);
    if (onOpen == OnOpen::Purge) {
        retakeCheck_.reset(); // a new link: its losses start afresh
        return device_holders::openElsewhere(path);
    }
    if (!retakeCheck_)
        retakeCheck_.emplace(device_holders::RetakeCheck::Clock::now, retakeBudget_);
    // Until the survey is through, the device counts as held: the try fails
    // quietly and the next one goes on with the survey.
    return retakeCheck_->ask(path) != device_holders::RetakeCheck::Answer::Free;
}

void BlockSerial::Config(int baud, int bits, char parity, int stop, bool softflow, bool hardflow) {
    if (!usable())
        return;
    QSerialPort::Parity qtParity{};
    if (baud <= 0 || bits < 5 || bits > 8 || (stop != 1 && stop != 2) ||
        !toQtParity(parity, &qtParity)) {
        lastError_ = EINVAL;
        return;
    }
    lastError_ = applyLineSettings({baud, bits, parity, stop, softflow, hardflow});
}

int BlockSerial::applyLineSettings(const LineSettings& s) {
    QSerialPort::Parity qtParity{};
    toQtParity(s.parity, &qtParity);
    const auto flow = s.hardflow   ? QSerialPort::HardwareControl
                      : s.softflow ? QSerialPort::SoftwareControl
                                   : QSerialPort::NoFlowControl;
    const bool taken =
        port_.setBaudRate(s.baud) && port_.setDataBits(QSerialPort::DataBits(s.bits)) &&
        port_.setParity(qtParity) && port_.setStopBits(QSerialPort::StopBits(s.stop)) &&
        port_.setFlowControl(flow);
    if (!taken)
        return EINVAL;
    if (const int error = terminal::makeRaw(port_.handle(), s.softflow, s.hardflow))
        return error;
    return terminal::readsBack(port_.handle(), s);
}

bool BlockSerial::setModemLine(ModemLine line, bool on) {
    return line == ModemLine::RequestToSend ? port_.setRequestToSend(on)
                                            : port_.setDataTerminalReady(on);
}

void BlockSerial::Purge() {
    leftover_.clear();
    if (!usable())
        return;
    lastError_ = port_.clear(QSerialPort::AllDirections) ? 0 : EIO;
}

void BlockSerial::CloseSocket() {
    leftover_.clear();
    if (port_.isOpen()) {
        port_.clear(QSerialPort::AllDirections);
        setModemLine(ModemLine::RequestToSend, false);
        setModemLine(ModemLine::DataTerminalReady, false);
        closePort();
    }
    lastError_ = 0;
}

bool BlockSerial::deviceStillThere() {
    if (!usable())
        return false;
    if (!terminal::pathLeadsTo(QFile::encodeName(devicePath_), port_.handle())) {
        dropVanishedDevice();
        lastError_ = EIO;
        return false;
    }
    return true;
}

QString BlockSerial::deviceIdentity() const {
    if (!port_.isOpen())
        return {};
    return terminal::deviceIdentity(port_.handle(), systemRoot_);
}

void BlockSerial::SendString(const QByteArray& data) {
    if (!usable())
        return;
    lastError_ = 0;
    if (data.isEmpty())
        return;
    if (port_.write(data) != data.size()) {
        lastError_ = EIO;
        return;
    }
    const QDeadlineTimer deadline(deadlockTimeout_);
    while (port_.bytesToWrite() > 0) {
        if (deadline.hasExpired()) {
            port_.clear(QSerialPort::Output);
            lastError_ = ETIMEDOUT;
            return;
        }
        port_.clearError();
        const int wait = int(std::min<qint64>(deadline.remainingTime(), LookAgainMs));
        if (!port_.waitForBytesWritten(wait) && port_.error() != QSerialPort::TimeoutError &&
            port_.error() != QSerialPort::NoError) {
            lastError_ = EIO;
            return;
        }
        // Looked at between short waits: a device pulled while the write
        // waits may leave a line that neither takes bytes nor reports its
        // loss (a hung-up terminal reads as the end of its data, which Qt
        // does not always count as an error), and the whole timeout would
        // pass.
        if (port_.bytesToWrite() > 0 && !deviceStillThere())
            return;
    }
    usable(); // a device that vanished during the write leaves EIO
}

int BlockSerial::WaitingData() {
    if (!usable())
        return int(leftover_.size());
#ifdef Q_OS_UNIX
    const int queued = terminal::driverInputQueue(port_.handle());
    if (queued < 0) {
        dropVanishedDevice();
        lastError_ = EIO;
        return int(leftover_.size());
    }
    lastError_ = 0;
    return int(leftover_.size() + port_.bytesAvailable()) + queued;
#else
    port_.waitForReadyRead(0);
    lastError_ = 0;
    return int(leftover_.size() + port_.bytesAvailable());
#endif
}

QByteArray BlockSerial::RecvPacket(int timeoutMs, int atMost) {
    if (WaitingData() == 0) {
        if (!usable())
            return {};
#ifdef Q_OS_UNIX
        const QDeadlineTimer deadline(std::max(timeoutMs, 0));
        pollfd readable{port_.handle(), POLLIN, 0};
        while (::poll(&readable, 1, int(deadline.remainingTime())) < 0 && errno == EINTR) {
        }
#else
        port_.waitForReadyRead(std::max(timeoutMs, 0));
#endif
    }
    if (pullDriverInput() && usable())
        leftover_ += port_.readAll();
    QByteArray data = std::exchange(leftover_, {});
    if (atMost > 0 && data.size() > atMost) {
        leftover_ = data.mid(atMost);
        data.truncate(atMost);
    }
    if (!data.isEmpty())
        lastError_ = 0;
    else if (port_.isOpen())
        lastError_ = ETIMEDOUT;
    return data;
}

void BlockSerial::onPortError(QSerialPort::SerialPortError error) {
    if (error == QSerialPort::ReadError || error == QSerialPort::WriteError ||
        error == QSerialPort::ResourceError)
        noticeVanished();
}

void BlockSerial::noticeVanished() {
    if (failed_ || !port_.isOpen())
        return;
#ifdef Q_OS_UNIX
    if (!deviceGone())
        return;
#endif // elsewhere Qt reports these errors only for a port that is lost
    // Qt keeps reporting the vanished device from its read notifier, many
    // thousand times a second. Closing from inside Qt's own call chain is
    // not safe, so it happens at the next turn of the event loop; until
    // then every operation treats the port as closed.
    failed_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (failed_)
                dropVanishedDevice();
        },
        Qt::QueuedConnection);
}

bool BlockSerial::deviceGone() const {
    return terminal::hungUp(port_.handle());
}

bool BlockSerial::usable() {
    if (!port_.isOpen()) {
        lastError_ = EBADF;
        return false;
    }
    if (failed_ || deviceGone()) {
        dropVanishedDevice();
        lastError_ = EIO;
        return false;
    }
    return true;
}

bool BlockSerial::pullDriverInput() {
#ifdef Q_OS_UNIX
    // Without a running event loop Qt reads the driver only when asked to.
    // The bound keeps a line that never stops talking from holding us here.
    for (int round = 0; round < 64; ++round) {
        const int queued = terminal::driverInputQueue(port_.handle());
        if (queued < 0) {
            dropVanishedDevice();
            lastError_ = EIO;
            return false;
        }
        if (queued == 0 || !port_.waitForReadyRead(0))
            break;
    }
#endif
    return true;
}

bool BlockSerial::lockDevice() {
    return terminal::lockExclusive(port_.handle());
}

void BlockSerial::dropVanishedDevice() {
    if (port_.isOpen())
        leftover_ += port_.readAll();
    closePort();
}

void BlockSerial::closePort() {
    hangUpWatch_.reset(); // before the handle it watches is closed
    port_.close();        // also ends Qt's lock file and, with the handle, the flock
    failed_ = false;
}
