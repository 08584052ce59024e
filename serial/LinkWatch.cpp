#include "LinkWatch.h"

void LinkWatch::Opened(const QString& portName) {
    m_portName = portName;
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
    if (port.LastError() == 0)
        port.Config(TrackLine);
    if (port.LastError() != 0) {
        port.CloseSocket();
        return Step::StillLost;
    }
    m_lost = false;
    return Step::Back;
}
