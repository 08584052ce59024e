// The port object of the link to the control unit and of the port scan: a
// blocking, exception-free serial port whose every outcome is read from
// LastError() (0 = success, otherwise an errno value).
//
// Built on Qt SerialPort. Where Qt gives no result the program can rely on,
// the open device handle is used directly:
// - exclusive access: Qt's lock file (LCK.. under /run/lock) only stops other
//   Qt programs and TIOCEXCL does not stop root, so the device is also
//   flock()ed; Connect fails with EBUSY when either lock is held, and when
//   another process has the device open without any lock (DeviceHolders);
// - WaitingData counts Qt's buffer plus the driver's input queue (FIONREAD),
//   so it is right with and without a running event loop;
// - raw byte handling is enforced on the termios settings and read back;
// - a vanished device (USB adapter pulled) makes Qt report read errors in a
//   tight loop while the port stays "open"; the port is closed instead, and
//   the bytes Qt had already taken in stay readable.
// The handle-level questions are answered in TerminalHandle.
#pragma once

#include "serial/DeviceHolders.h"
#include "serial/PortNames.h"
#include "serial/TerminalHandle.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class BlockSerial : public QObject {
    Q_OBJECT
public:
    // The longest SendString waits for the driver to take the bytes.
    static constexpr int DefaultDeadlockTimeout = 30000;
    // How long a write waits for the driver before it looks again whether
    // the device is still there.
    static constexpr int LookAgainMs = 50;

    using LineSettings = terminal::LineSettings;
    enum class ModemLine { RequestToSend, DataTerminalReady };
    // What an open does with bytes that are already waiting.
    enum class OnOpen {
        Purge,     // a new link: whatever waits is of no one's business
        KeepInput, // a link taken up again: the unit's replies must arrive
    };

    explicit BlockSerial(PortNames names = PortNames{}, QObject* parent = nullptr);
    ~BlockSerial() override;

    // Opens the named port (mapped through PortNames) for reading and
    // writing, exclusively. On success RTS and then DTR are switched on and
    // both directions are purged (unless told to keep the input); failing to
    // switch the lines (a pseudo-terminal has none) does not fail the open.
    // An open port is closed first.
    void Connect(const QString& portName, OnOpen onOpen = OnOpen::Purge);

    // Looks once at the devices other programs have open and answers the
    // following Connects of this object from that look: a scan tries 30
    // names in a row, and one look costs as much as thirty.
    void takeHolderSurvey() { holderSurvey_ = device_holders::Survey::take(); }
    // The same from a look taken a moment before, elsewhere: the start-up
    // scan's is taken on a thread of its own while the window is built.
    void useHolderSurvey(device_holders::Survey survey) { holderSurvey_ = std::move(survey); }

    // Line settings: baud, data bits 5..8, parity 'N', 'E' or 'O' (either
    // case; mark and space parity are refused with EINVAL), stop bits 1 or 2, XON/XOFF, RTS/CTS.
    // Bytes always pass raw. The error is that of the write: EBADF when not open, EINVAL for
    // settings the port did not take.
    void Config(int baud, int bits, char parity, int stop, bool softflow, bool hardflow);
    void Config(const LineSettings& s) {
        Config(s.baud, s.bits, s.parity, s.stop, s.softflow, s.hardflow);
    }

    int LastError() const { return lastError_; }

    // Discards every byte waiting in either direction, in the driver and in
    // our own buffers (also those kept from a vanished device), and abandons
    // pending writes.
    void Purge();

    // Purges, switches RTS and then DTR off and closes. Harmless when closed;
    // LastError() is 0 afterwards.
    void CloseSocket();

    // True while the port is open and its name still leads to the device it
    // opened; otherwise the port is closed (the bytes already received stay
    // readable) and LastError() says EBADF or EIO.
    bool deviceStillThere();

    // Writes the bytes as they stand and returns once the driver has taken
    // them, waiting at most the deadlock timeout (then ETIMEDOUT, and what
    // was not taken is dropped).
    void SendString(const QByteArray& data);

    // Bytes received and not yet read; 0 when closed or failing, apart from
    // bytes that had arrived before the device vanished.
    int WaitingData();

    // All bytes waiting at the moment of the call, at once. Only when none
    // are waiting, waits up to timeoutMs for some; empty if none came. With
    // atMost above 0, the first atMost of them only; the rest stay waiting
    // for the next read.
    QByteArray RecvPacket(int timeoutMs, int atMost = 0);

    bool isOpen() const { return port_.isOpen(); }

    // Which device is open, told apart from one that takes its name after a
    // replug (terminal::deviceIdentity); empty when closed.
    QString deviceIdentity() const;

    // Where the system describes its devices (sysfs, /dev/serial/by-id):
    // "/" but in tests, which give a tree of their own.
    void setSystemRoot(const QByteArray& root) { systemRoot_ = root; }

    void setDeadlockTimeout(int ms) { deadlockTimeout_ = ms; }

    // The processor time one try to take a lost device up again may spend
    // looking for programs that hold it (see RetakeCheck).
    void setRetakeBudget(std::chrono::microseconds budget) { retakeBudget_ = budget; }

protected:
    // The two steps a pseudo-terminal cannot show: it has no modem lines and
    // takes any line setting. Tests replace them to see both.
    // Switches one modem line; false when the port has none.
    virtual bool setModemLine(ModemLine line, bool on);
    // Gives the open port the settings (already checked for range); 0 when
    // it took them as they read back, otherwise the error.
    virtual int applyLineSettings(const LineSettings& settings);

private:
    void onPortError(QSerialPort::SerialPortError error);
    // Closes the port at the next turn of the event loop if its device has
    // vanished.
    void noticeVanished();
    bool deviceGone() const;
    // True while the port is open and the device still there; closes the
    // port and sets EBADF/EIO otherwise.
    bool usable();
    bool pullDriverInput();
    bool lockDevice();
    // Whether another program has the device open. A link taken up again
    // is tried every tick, so its check is spread over the tries (see
    // RetakeCheck); any other open looks through every process at once.
    bool heldElsewhere(const std::string& path, OnOpen onOpen);
    // Closes the port of a vanished device, keeping what Qt had read of it.
    void dropVanishedDevice();
    void closePort();

    PortNames names_;
    std::optional<device_holders::Survey> holderSurvey_;
    std::optional<device_holders::RetakeCheck> retakeCheck_;
    QSerialPort port_{this}; // a child, so that tests can watch its signals
    QString devicePath_;
    QByteArray systemRoot_ = "/";
    int lastError_ = 0;
    int deadlockTimeout_ = DefaultDeadlockTimeout;
    std::chrono::microseconds retakeBudget_ = device_holders::RetakeCheck::StepBudget;
    // Set when the device has vanished; the port is closed at the next chance
    // that is outside Qt's own call chain.
    bool failed_ = false;
    // What Qt had read from a device before it vanished: the last replies of
    // the unit, which the timer still records.
    QByteArray leftover_;
    // Qt 6.8 only: the open handle, watched for a hang-up Qt does not report.
    std::unique_ptr<QSocketNotifier> hangUpWatch_;
};
