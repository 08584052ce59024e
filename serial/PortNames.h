// The port names the program lists and connects by ("COM1" to "COM30") and
// the serial device each of them stands for.
//
// On Linux every name maps to one device path. The default table is fixed, so
// the same name always means the same device:
//
//   | Names         | Devices                      |
//   |---------------|------------------------------|
//   | COM1 – COM4   | /dev/ttyS0 – /dev/ttyS3      |  built-in UARTs
//   | COM5 – COM14  | /dev/ttyUSB0 – /dev/ttyUSB9  |  USB adapters (FTDI, CH340, PL2303, ...)
//   | COM15 – COM24 | /dev/ttyACM0 – /dev/ttyACM9  |  USB CDC-ACM adapters
//   | COM25 – COM30 | /dev/ttyS4 – /dev/ttyS9      |  further UARTs
//
// The "[Ports]" section of ovalis.ini overrides single names, one line per
// name, e.g. "COM7=/dev/serial/by-id/usb-FTDI_FT232R-if00-port0". Keys are
// matched without letter case ("com7" counts) and surrounding blanks of key
// and value are dropped. Ignored: names outside COM1 to COM30 ("COM31",
// "COM0"), names that are not "COM" and a decimal number ("COM", "COMx",
// "LPT1", "COM 7"), numbers with leading zeros ("COM07": the scan and the port
// list only ever spell a number without them, so such a key could never be
// asked for), and empty paths. When a name appears more than once (in any
// letter case, also in a second "[Ports]" section), the first line counts, as
// everywhere else in the file.
//
// One device has one name. Devices are compared by what the path resolves to
// at the moment of asking (the device number of the file a symlink such as
// /dev/serial/by-id/... leads to; the path text when nothing is there), so:
// a device that an override names is taken away from the default name it
// would have, and of two overrides naming one device the lower number keeps
// it. A name whose device another name took stands for no device.
//
// On Windows the names need no table: "COM" and a number n is opened as the
// device "\\.\COMn", any other name as it stands. The overrides are ignored
// there.
#pragma once

#include <QString>

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class PortNames {
public:
    static constexpr int FirstCandidate = 1;
    static constexpr int LastCandidate = 30;

    using Overrides = std::vector<std::pair<std::string, std::string>>;
    // The device a candidate number stands for without overrides; empty for
    // none. The program uses defaultDevicePath; tests give their own devices.
    using DefaultTable = std::function<QString(int n)>;

    PortNames() : PortNames(Overrides{}) {}
    explicit PortNames(const Overrides& overrides,
                       const DefaultTable& defaults = defaultDevicePath);

    // "COM" followed by n in decimal, as the scan writes it.
    static QString candidateName(int n);

    // The device the port name stands for on this system; empty when the
    // name stands for none.
    QString devicePath(const QString& name) const;

    // The Linux table without overrides; empty outside 1..30.
    static QString defaultDevicePath(int n);

    // The Windows rule: "COM" in any letter case followed by a decimal
    // number n of 1 or more becomes "\\.\COMn"; any other name stays.
    static QString windowsDevicePath(const QString& name);

    // n for a name "COM" + n (any letter case, no leading zeros) with n in
    // FirstCandidate..LastCandidate; 0 for any other name.
    static int candidateNumber(const QString& name);

private:
    bool deviceTakenFrom(int n) const;

    std::array<QString, LastCandidate + 1> paths_;     // index = n; [0] unused
    std::array<bool, LastCandidate + 1> overridden_{}; // by a "[Ports]" line
};
