#include "LinkWatch.h"

void LinkWatch::Opened(const BlockSerial& port, const QString& portName,
                       const BlockSerial::LineSettings& line) {
    m_portName = portName;
    m_line = line;
    m_identity = port.deviceIdentity();
    m_otherDevice.clear();
    m_lost = false;
}

void LinkWatch::Closed() {
    m_lost = false;
}

LinkWatch::Step LinkWatch::Tick(BlockSerial& port) {
    if (!m_lost) {
        if (port.DeviceStillThere())
            return Step::Up;
        // The port is closed now; the bytes that had arrived stay readable.
        m_lost = true;
        return Step::Lost;
    }
    port.Connect(m_portName, BlockSerial::OnOpen::KeepInput);
    if (port.LastError() != 0)
        return Step::StillLost;
    // Asked before the line settings, which would change another device's.
    if (const QString found = port.deviceIdentity(); found != m_identity) {
        port.CloseSocket();
        m_otherDevice = found;
        m_lost = false;
        return Step::Other;
    }
    port.Config(m_line);
    if (port.LastError() != 0) {
        // Not left open: the adapter would stay locked against everyone
        // until the next try.
        port.CloseSocket();
        return Step::StillLost;
    }
    m_lost = false;
    return Step::Back;
}

bool LinkWatch::StillThere(BlockSerial& port) {
    // Checked before a write rather than after it: bytes that did reach a
    // device whose name has gone may still have reached the unit.
    return port.DeviceStillThere() || lose(port);
}

bool LinkWatch::Delivered(BlockSerial& port) {
    return port.LastError() == 0 || lose(port);
}

bool LinkWatch::lose(BlockSerial& port) {
    // A vanished device's port is closed already, with the replies that came
    // before still readable; one that failed otherwise is closed here.
    if (port.isOpen())
        port.CloseSocket();
    m_lost = true;
    return false;
}
