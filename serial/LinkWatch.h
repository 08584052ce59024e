// The link to the control unit after the user opened it: up, or lost
// because the device went away (a USB adapter pulled, knocked loose or reset
// by a discharge from the track). A lost link is taken up again by itself as
// soon as the device is back: same name, same device path, same line
// settings, the same exclusive access, and without purging what the unit
// sends, so that its kept passages still arrive. A link taken up again is no
// new link: the unit's clock and the car table go on. That holds only for
// the same device: another one at the name (a hub reset swaps the names of
// two tracks' adapters) would mix two units' clocks, so it ends the link.
#pragma once

#include "serial/BlockSerial.h"

#include <QString>

class LinkWatch {
public:
    enum class Step {
        Up,        // the link works; poll as usual
        Lost,      // the device went away since the last look
        StillLost, // gone still; one quiet try to open it again failed
        Back,      // the device is open again and set up; poll as usual
        Other,     // another device has the name now; the link is over
    };

    // The user opened the link to this port, with these line settings, or
    // closed it. The device the port has open is the one to take up again.
    void opened(const BlockSerial& port, const QString& portName,
                const BlockSerial::LineSettings& line);
    void closed();

    bool lost() const { return lost_; }
    const QString& portName() const { return portName_; }
    // The device found at the name instead, after Step::Other.
    const QString& otherDevice() const { return otherDevice_; }

    // One look a poll tick. While up, asks the port whether its device is
    // still there (which closes a port whose device is gone); while lost,
    // tries once to open it again. Blocks no longer than an open does.
    Step tick(BlockSerial& port);

    // Around each write the unit must not miss (the reset): stillThere()
    // right before it, delivered() right after. False when the device has
    // gone or the write failed; the link is lost from then on, with the port
    // closed, as if a tick had found it gone.
    bool stillThere(BlockSerial& port);
    bool delivered(BlockSerial& port);

private:
    bool lose(BlockSerial& port);

    QString portName_;
    BlockSerial::LineSettings line_;
    QString identity_;
    QString otherDevice_;
    bool lost_ = false;
};
