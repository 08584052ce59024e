// The simulator's side of the line: a pseudo-terminal whose slave end the
// timer opens like a serial port, and a stable link to it.
#pragma once

#include <string>

namespace sim {

class PtyDevice {
public:
    // Opens a new pseudo-terminal; throws std::system_error.
    PtyDevice();
    ~PtyDevice();
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    int masterFd() const { return master_; }
    const std::string& slavePath() const { return slavePath_; }

    // Takes the bytes written to the timer that it has not read: they never
    // reach it when the device goes away now.
    std::string takeUnread();

private:
    int master_ = -1;
    // Held open and never read, so that the timer opening and closing the
    // slave does not leave the master hung up between its connections.
    int slaveKeeper_ = -1;
    std::string slavePath_;
};

// A symbolic link at a fixed path that follows the device across vanishes.
class DeviceLink {
public:
    explicit DeviceLink(std::string path);
    ~DeviceLink();
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    // Atomically (re)points the link; throws std::system_error, and refuses
    // to replace anything at the path that is not a symbolic link.
    void pointTo(const std::string& target);
    // Removes the link if it still points where this object put it.
    void remove();

private:
    std::string path_;
    std::string target_;
};

} // namespace sim
