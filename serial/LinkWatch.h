// The link to the control unit after the user opened it: up, or lost
// because the device went away (a USB adapter pulled, knocked loose or reset
// by a discharge from the track). A lost link is taken up again by itself as
// soon as the device is back: same name, same device path, same line
// settings, the same exclusive access, and without purging what the unit
// sends, so that its kept passages still arrive. A link taken up again is no
// new link: the unit's clock and the car table go on.
#pragma once

#include "BlockSerial.h"

#include <QString>

// The line settings of the control unit: 19200 baud, 8 data bits, no
// parity, two stop bits, no flow control.
inline constexpr BlockSerial::LineSettings TrackLine{19200, 8, 'N', 2, false, false};

class LinkWatch {
public:
    enum class Step {
        Up,        // the link works; poll as usual
        Lost,      // the device went away since the last look
        StillLost, // gone still; one quiet try to open it again failed
        Back,      // the device is open again
    };

    // The user opened the link to this port, or closed it.
    void Opened(const QString& portName);
    void Closed();

    bool lost() const { return m_lost; }
    const QString& portName() const { return m_portName; }

    // One look a poll tick. While up, asks the port whether its device is
    // still there (which closes a port whose device is gone); while lost,
    // tries once to open it again. Blocks no longer than an open does.
    Step Tick(BlockSerial& port);

private:
    QString m_portName;
    bool m_lost = false;
};
