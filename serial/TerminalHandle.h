// What the port layer asks of an open terminal device by its handle, where
// Qt gives no answer the program can rely on: whether the device is still
// there, how many bytes wait in the driver, the lock against other programs,
// and line settings that are read back rather than taken on trust. On
// systems without such handles every question has the harmless answer.
#pragma once

#include <QByteArray>
#include <QString>

namespace terminal {

// The line settings the program gives a port.
struct LineSettings {
    int baud = 19200;
    int bits = 8;
    char parity = 'N';
    int stop = 2;
    bool softflow = false;
    bool hardflow = false;
    bool operator==(const LineSettings&) const = default;
};

// Asked only after Qt failed to open the device or while another process
// has it open, so that a free working port is never opened twice. True when
// nothing can be told.
bool isTerminalPath(const QByteArray& path);
// An exclusive lock on the open device that also holds against root.
bool lockExclusive(int handle);

// Bytes in the driver's input queue; -1 when the device cannot be asked.
int driverInputQueue(int handle);

// The device behind the handle hung up or cannot be asked any more.
bool hungUp(int handle);

// The path still leads to the device behind the handle: a pulled adapter
// takes its name with it, and a name that came back may lead elsewhere.
bool pathLeadsTo(const QByteArray& path, int handle);

// Every byte passes unchanged both ways, with the flow control asked for.
// Returns 0 or the system's error.
int makeRaw(int handle, bool softflow, bool hardflow);

// The settings as the driver holds them match what was asked: a driver may
// quietly keep some of its own (a pseudo-terminal has no parity, for one).
// Returns 0, the system's error, or EINVAL for a mismatch.
int readsBack(int handle, const LineSettings& wanted);

// What tells the device behind the handle from another one that may take its
// name after a replug (a hub reset swaps ttyUSB0 and ttyUSB1 between two
// tracks): the USB serial number where the adapter has one, else its
// /dev/serial/by-id name, else its driver and device number. Every
// pseudo-terminal is the same device: the simulator gets a new one at each
// replug. Read from the system's device tree under systemRoot ("/" but in
// tests); readable text, empty where the handle cannot be asked.
QString deviceIdentity(int handle, const QByteArray& systemRoot);

} // namespace terminal
