#include "BlockSerial.h"

#include <QDeadlineTimer>
#include <QFile>

#include <algorithm>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
// Asked only after Qt failed to open the device, so that a working port is
// never opened twice.
bool isTerminal(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return true; // nothing to tell; Qt's error stands
    const bool terminal = ::isatty(fd);
    ::close(fd);
    return terminal;
}
#endif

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
        if (!isTerminal(QFile::encodeName(devicePath)))
            return ENOTTY;
        if (::access(QFile::encodeName(devicePath).constData(), R_OK | W_OK) == 0)
            return EBUSY;
#endif
        return EACCES;
    case QSerialPort::OpenError:
        return EBUSY;
    default:
#ifdef Q_OS_UNIX
        if (!isTerminal(QFile::encodeName(devicePath)))
            return ENOTTY;
#endif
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

#ifdef Q_OS_UNIX
// Rates whose termios speed can be read back and compared; others are
// taken on Qt's word.
bool standardSpeed(int baud, speed_t* out) {
    struct Rate {
        int baud;
        speed_t speed;
    };
    static constexpr Rate rates[] = {
        {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
        {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
        {230400, B230400}, {460800, B460800}, {921600, B921600},
    };
    for (const Rate& r : rates) {
        if (r.baud == baud) {
            *out = r.speed;
            return true;
        }
    }
    return false;
}
#endif

} // namespace

BlockSerial::BlockSerial(PortNames names, QObject* parent)
    : QObject(parent), m_names(std::move(names)) {
    connect(&m_port, &QSerialPort::errorOccurred, this, &BlockSerial::onPortError);
}

BlockSerial::~BlockSerial() {
    CloseSocket();
}

void BlockSerial::Connect(const QString& portName) {
    if (m_port.isOpen())
        CloseSocket();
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
    if (m_holderSurvey ? m_holderSurvey->holds(path) : device_holders::openElsewhere(path)) {
        m_lastError = isTerminal(encodedPath) ? EBUSY : ENOTTY;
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
    m_port.setRequestToSend(true);
    m_port.setDataTerminalReady(true);
    m_port.clear(QSerialPort::AllDirections);
    m_lastError = 0;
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
    const auto flow = hardflow   ? QSerialPort::HardwareControl
                      : softflow ? QSerialPort::SoftwareControl
                                 : QSerialPort::NoFlowControl;
    const bool taken =
        m_port.setBaudRate(baud) && m_port.setDataBits(QSerialPort::DataBits(bits)) &&
        m_port.setParity(qtParity) && m_port.setStopBits(QSerialPort::StopBits(stop)) &&
        m_port.setFlowControl(flow);
    if (!taken) {
        m_lastError = EINVAL;
        return;
    }
#ifdef Q_OS_UNIX
    m_lastError = 0;
    if (!enforceRawLine(softflow, hardflow))
        return;
    // The driver may quietly keep some settings (a pseudo-terminal has no
    // parity, for one), so only what reads back counts as taken.
    termios now{};
    if (::tcgetattr(m_port.handle(), &now) != 0) {
        m_lastError = errno;
        return;
    }
    const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    speed_t speed{};
    const bool matches =
        (now.c_cflag & CSIZE) == sizes[bits - 5] &&
        bool(now.c_cflag & PARENB) == (qtParity != QSerialPort::NoParity) &&
        (qtParity == QSerialPort::NoParity ||
         bool(now.c_cflag & PARODD) == (qtParity == QSerialPort::OddParity)) &&
        bool(now.c_cflag & CSTOPB) == (stop == 2) && bool(now.c_cflag & CRTSCTS) == hardflow &&
        bool(now.c_iflag & IXON) == softflow && bool(now.c_iflag & IXOFF) == softflow &&
        (!standardSpeed(baud, &speed) ||
         (::cfgetospeed(&now) == speed && ::cfgetispeed(&now) == speed));
    m_lastError = matches ? 0 : EINVAL;
#else
    m_lastError = 0;
#endif
}

void BlockSerial::Purge() {
    if (!usable())
        return;
    m_lastError = m_port.clear(QSerialPort::AllDirections) ? 0 : EIO;
}

void BlockSerial::CloseSocket() {
    if (m_port.isOpen()) {
        m_port.clear(QSerialPort::AllDirections);
        m_port.setRequestToSend(false);
        m_port.setDataTerminalReady(false);
        closePort();
    }
    m_lastError = 0;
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
        return 0;
#ifdef Q_OS_UNIX
    const int queued = driverInputQueue();
    if (queued < 0) {
        closePort();
        m_lastError = EIO;
        return 0;
    }
    m_lastError = 0;
    return int(m_port.bytesAvailable()) + queued;
#else
    m_port.waitForReadyRead(0);
    m_lastError = 0;
    return int(m_port.bytesAvailable());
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
    if (!pullDriverInput() || !usable())
        return {};
    const QByteArray data = m_port.readAll();
    m_lastError = data.isEmpty() ? ETIMEDOUT : 0;
    return data;
}

void BlockSerial::onPortError(QSerialPort::SerialPortError error) {
    if (error != QSerialPort::ReadError && error != QSerialPort::WriteError &&
        error != QSerialPort::ResourceError)
        return;
    if (m_failed || !m_port.isOpen() || !deviceGone())
        return;
    // Qt keeps reporting the vanished device from its read notifier, many
    // thousand times a second. Closing from inside Qt's own call chain is
    // not safe, so it happens at the next turn of the event loop; until
    // then every operation treats the port as closed.
    m_failed = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_failed)
                closePort();
        },
        Qt::QueuedConnection);
}

bool BlockSerial::deviceGone() const {
#ifdef Q_OS_UNIX
    pollfd state{m_port.handle(), POLLIN, 0};
    if (::poll(&state, 1, 0) < 0)
        return errno != EINTR;
    return (state.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 || driverInputQueue() < 0;
#else
    return true; // Qt reports these errors only for a port that is lost
#endif
}

bool BlockSerial::usable() {
    if (!m_port.isOpen()) {
        m_lastError = EBADF;
        return false;
    }
    if (m_failed || deviceGone()) {
        closePort();
        m_lastError = EIO;
        return false;
    }
    return true;
}

int BlockSerial::driverInputQueue() const {
#ifdef Q_OS_UNIX
    int count = 0;
    if (::ioctl(m_port.handle(), FIONREAD, &count) != 0)
        return -1;
    return count;
#else
    return 0;
#endif
}

bool BlockSerial::pullDriverInput() {
#ifdef Q_OS_UNIX
    // Without a running event loop Qt reads the driver only when asked to.
    // The bound keeps a line that never stops talking from holding us here.
    for (int round = 0; round < 64; ++round) {
        const int queued = driverInputQueue();
        if (queued < 0) {
            closePort();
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
#ifdef Q_OS_UNIX
    return ::flock(m_port.handle(), LOCK_EX | LOCK_NB) == 0;
#else
    return true; // Windows opens a port exclusively by itself
#endif
}

bool BlockSerial::enforceRawLine(bool softflow, bool hardflow) {
#ifdef Q_OS_UNIX
    termios line{};
    if (::tcgetattr(m_port.handle(), &line) != 0) {
        m_lastError = errno;
        return false;
    }
    // Every byte passes unchanged both ways; line errors neither drop nor
    // mark bytes, and no byte is taken as a signal or an edit key.
    line.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR | IGNCR |
                              ICRNL | IXANY | IMAXBEL | IXON | IXOFF);
    if (softflow)
        line.c_iflag |= IXON | IXOFF;
    line.c_oflag &= ~tcflag_t(OPOST);
    line.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    line.c_cflag |= CREAD | CLOCAL;
    line.c_cflag &= ~tcflag_t(CRTSCTS);
    if (hardflow)
        line.c_cflag |= CRTSCTS;
    if (::tcsetattr(m_port.handle(), TCSANOW, &line) != 0) {
        m_lastError = errno;
        return false;
    }
#else
    Q_UNUSED(softflow);
    Q_UNUSED(hardflow);
#endif
    return true;
}

void BlockSerial::closePort() {
    m_port.close(); // also ends Qt's lock file and, with the handle, the flock
    m_failed = false;
}
