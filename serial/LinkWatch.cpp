#include "serial/LinkWatch.h"

void LinkWatch::opened(const BlockSerial& port, const QString& portName,
                       const BlockSerial::LineSettings& line) {
    portName_ = portName;
    line_ = line;
    identity_ = port.deviceIdentity();
    otherDevice_.clear();
    lost_ = false;
}

void LinkWatch::closed() {
    lost_ = false;
}

LinkWatch::Step LinkWatch::tick(BlockSerial& port) {
    if (!lost_) {
        if (port.deviceStillThere())
            return Step::Up;
        // The port is closed now; the bytes that had arrived stay readable.
        lost_ = true;
        return Step::Lost;
    }
    port.Connect(portName_, BlockSerial::OnOpen::KeepInput);
    if (port.LastError() != 0)
        return Step::StillLost;
    // Asked before the line settings, which would change another device's.
    if (const QString found = port.deviceIdentity(); found != identity_) {
        port.CloseSocket();
        otherDevice_ = found;
        lost_ = false;
        return Step::Other;
    }
    port.Config(line_);
    if (port.LastError() != 0) {
        // Not left open: the adapter would stay locked against everyone
        // until the next try.
        port.CloseSocket();
        return Step::StillLost;
    }
    lost_ = false;
    return Step::Back;
}

bool LinkWatch::stillThere(BlockSerial& port) {
    // Checked before a write rather than after it: bytes that did reach a
    // device whose name has gone may still have reached the unit.
    return port.deviceStillThere() || lose(port);
}

bool LinkWatch::delivered(BlockSerial& port) {
    return port.LastError() == 0 || lose(port);
}

bool LinkWatch::lose(BlockSerial& port) {
    // A vanished device's port is closed already, with the replies that came
    // before still readable; one that failed otherwise is closed here.
    if (port.isOpen())
        port.CloseSocket();
    lost_ = true;
    return false;
}
