#include "BlockSerial.h"

#include <QDeadlineTimer>
#include <QFile>

#include <algorithm>

#include <cerrno>

#ifdef Q_OS_UNIX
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

} // namespace

BlockSerial::BlockSerial(PortNames names, QObject* parent)
    : QObject(parent), m_names(std::move(names)) {
    connect(&m_port, &QSerialPort::errorOccurred, this, &BlockSerial::onPortError);
}

BlockSerial::~BlockSerial() {
    CloseSocket();
}

void BlockSerial::Connect(const QString& portName, OnOpen onOpen) {
    if (m_port.isOpen())
        CloseSocket();
    if (onOpen == OnOpen::Purge)
        m_leftover.clear();
    m_devicePath = m_names.devicePath(portName);
    if (m_devicePath.isEmpty()) {
        m_lastError = ENOENT;
        return;
    }
#ifdef Q_OS_UNIX
    // Qt would open a regular file as well; a port is only ever a terminal.
    struct stat info {};
    if (::stat(QFile::encodeName(m_devicePath).constData(), &info) != 0) {
        m_lastError = errno;
        return;
    }
    if (!S_ISCHR(info.st_mode)) {
        m_lastError = ENOTTY;
        return;
    }
    // Asked before Qt opens it, which would change the other program's line
    // settings. A second plain open of a device in use changes nothing.
    const QByteArray encodedPath = QFile::encodeName(m_devicePath);
    const std::string path = encodedPath.toStdString();
    if (heldElsewhere(path, onOpen)) {
        m_lastError = terminal::isTerminalPath(encodedPath) ? EBUSY : ENOTTY;
        return;
    }
#endif
    m_port.setPortName(m_devicePath);
    if (!m_port.open(QIODevice::ReadWrite)) {
        m_lastError = errnoForOpenFailure(m_port.error(), m_devicePath);
        return;
    }
#ifdef Q_OS_UNIX
    if (!::isatty(m_port.handle())) {
        closePort();
        m_lastError = ENOTTY;
        return;
    }
    if (!lockDevice()) {
        closePort();
        m_lastError = EBUSY;
        return;
    }
#endif
    // A pseudo-terminal has no modem lines; the open still counts.
    setModemLine(ModemLine::RequestToSend, true);
    setModemLine(ModemLine::DataTerminalReady, true);
    if (onOpen == OnOpen::Purge)
        m_port.clear(QSerialPort::AllDirections);
    m_lastError = 0;
}

bool BlockSerial::heldElsewhere(const std::string& path, OnOpen onOpen) {
    if (m_holderSurvey)
        return m_holderSurvey->holds(path);
    if (onOpen == OnOpen::Purge) {
        m_retakeCheck.reset(); // a new link: its losses start afresh
        return device_holders::openElsewhere(path);
    }
    if (!m_retakeCheck)
        m_retakeCheck.emplace();
    // Until the survey is through, the device counts as held: the try fails
    // quietly and the next one goes on with the survey.
    return m_retakeCheck->ask(path) != device_holders::RetakeCheck::Answer::Free;
}

void BlockSerial::Config(int baud, int bits, char parity, int stop, bool softflow, bool hardflow) {
    if (!usable())
        return;
    QSerialPort::Parity qtParity{};
    if (baud <= 0 || bits < 5 || bits > 8 || (stop != 1 && stop != 2) ||
        !toQtParity(parity, &qtParity)) {
        m_lastError = EINVAL;
        return;
    }
    m_lastError = applyLineSettings({baud, bits, parity, stop, softflow, hardflow});
}

int BlockSerial::applyLineSettings(const LineSettings& s) {
    QSerialPort::Parity qtParity{};
    toQtParity(s.parity, &qtParity);
    const auto flow = s.hardflow   ? QSerialPort::HardwareControl
                      : s.softflow ? QSerialPort::SoftwareControl
                                   : QSerialPort::NoFlowControl;
    const bool taken =
        m_port.setBaudRate(s.baud) && m_port.setDataBits(QSerialPort::DataBits(s.bits)) &&
        m_port.setParity(qtParity) && m_port.setStopBits(QSerialPort::StopBits(s.stop)) &&
        m_port.setFlowControl(flow);
    if (!taken)
        return EINVAL;
    if (const int error = terminal::makeRaw(m_port.handle(), s.softflow, s.hardflow))
        return error;
    return terminal::readsBack(m_port.handle(), s);
}

bool BlockSerial::setModemLine(ModemLine line, bool on) {
    return line == ModemLine::RequestToSend ? m_port.setRequestToSend(on)
                                            : m_port.setDataTerminalReady(on);
}

void BlockSerial::Purge() {
    m_leftover.clear();
    if (!usable())
        return;
    m_lastError = m_port.clear(QSerialPort::AllDirections) ? 0 : EIO;
}

void BlockSerial::CloseSocket() {
    m_leftover.clear();
    if (m_port.isOpen()) {
        m_port.clear(QSerialPort::AllDirections);
        setModemLine(ModemLine::RequestToSend, false);
        setModemLine(ModemLine::DataTerminalReady, false);
        closePort();
    }
    m_lastError = 0;
}

bool BlockSerial::DeviceStillThere() {
    if (!usable())
        return false;
    if (!terminal::pathLeadsTo(QFile::encodeName(m_devicePath), m_port.handle())) {
        dropVanishedDevice();
        m_lastError = EIO;
        return false;
    }
    return true;
}

QString BlockSerial::deviceIdentity() const {
    if (!m_port.isOpen())
        return {};
    return terminal::deviceIdentity(m_port.handle(), m_systemRoot);
}

void BlockSerial::SendString(const QByteArray& data) {
    if (!usable())
        return;
    m_lastError = 0;
    if (data.isEmpty())
        return;
    if (m_port.write(data) != data.size()) {
        m_lastError = EIO;
        return;
    }
    const QDeadlineTimer deadline(m_deadlockTimeout);
    while (m_port.bytesToWrite() > 0 && !m_failed) {
        if (deadline.hasExpired()) {
            m_port.clear(QSerialPort::Output);
            m_lastError = ETIMEDOUT;
            return;
        }
        m_port.clearError();
        if (!m_port.waitForBytesWritten(int(deadline.remainingTime())) &&
            m_port.error() != QSerialPort::TimeoutError && m_port.error() != QSerialPort::NoError) {
            m_lastError = EIO;
            return;
        }
    }
    usable(); // a device that vanished during the write leaves EIO
}

int BlockSerial::WaitingData() {
    if (!usable())
        return int(m_leftover.size());
#ifdef Q_OS_UNIX
    const int queued = terminal::driverInputQueue(m_port.handle());
    if (queued < 0) {
        dropVanishedDevice();
        m_lastError = EIO;
        return int(m_leftover.size());
    }
    m_lastError = 0;
    return int(m_leftover.size() + m_port.bytesAvailable()) + queued;
#else
    m_port.waitForReadyRead(0);
    m_lastError = 0;
    return int(m_leftover.size() + m_port.bytesAvailable());
#endif
}

QByteArray BlockSerial::RecvPacket(int timeoutMs) {
    if (WaitingData() == 0) {
        if (!usable())
            return {};
#ifdef Q_OS_UNIX
        const QDeadlineTimer deadline(std::max(timeoutMs, 0));
        pollfd readable{m_port.handle(), POLLIN, 0};
        while (::poll(&readable, 1, int(deadline.remainingTime())) < 0 && errno == EINTR) {
        }
#else
        m_port.waitForReadyRead(std::max(timeoutMs, 0));
#endif
    }
    if (pullDriverInput() && usable())
        m_leftover += m_port.readAll();
    QByteArray data = std::exchange(m_leftover, {});
    if (!data.isEmpty())
        m_lastError = 0;
    else if (m_port.isOpen())
        m_lastError = ETIMEDOUT;
    return data;
}

void BlockSerial::onPortError(QSerialPort::SerialPortError error) {
    if (error != QSerialPort::ReadError && error != QSerialPort::WriteError &&
        error != QSerialPort::ResourceError)
        return;
    if (m_failed || !m_port.isOpen())
        return;
#ifdef Q_OS_UNIX
    if (!deviceGone())
        return;
#endif // elsewhere Qt reports these errors only for a port that is lost
    // Qt keeps reporting the vanished device from its read notifier, many
    // thousand times a second. Closing from inside Qt's own call chain is
    // not safe, so it happens at the next turn of the event loop; until
    // then every operation treats the port as closed.
    m_failed = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_failed)
                dropVanishedDevice();
        },
        Qt::QueuedConnection);
}

bool BlockSerial::deviceGone() const {
    return terminal::hungUp(m_port.handle());
}

bool BlockSerial::usable() {
    if (!m_port.isOpen()) {
        m_lastError = EBADF;
        return false;
    }
    if (m_failed || deviceGone()) {
        dropVanishedDevice();
        m_lastError = EIO;
        return false;
    }
    return true;
}

bool BlockSerial::pullDriverInput() {
#ifdef Q_OS_UNIX
    // Without a running event loop Qt reads the driver only when asked to.
    // The bound keeps a line that never stops talking from holding us here.
    for (int round = 0; round < 64; ++round) {
        const int queued = terminal::driverInputQueue(m_port.handle());
        if (queued < 0) {
            dropVanishedDevice();
            m_lastError = EIO;
            return false;
        }
        if (queued == 0 || !m_port.waitForReadyRead(0))
            break;
    }
#endif
    return true;
}

bool BlockSerial::lockDevice() {
    return terminal::lockExclusive(m_port.handle());
}

void BlockSerial::dropVanishedDevice() {
    if (m_port.isOpen())
        m_leftover += m_port.readAll();
    closePort();
}

void BlockSerial::closePort() {
    m_port.close(); // also ends Qt's lock file and, with the handle, the flock
    m_failed = false;
}
