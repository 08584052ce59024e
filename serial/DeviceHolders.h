// Whether another program has a serial device open, found the way `fuser`
// finds it: among the open files of every other process. This catches the
// programs that take no lock at all (a plain open() of the tty, as many
// serial terminals and scripts do), which neither flock() nor Qt's lock file
// can see.
//
// Linux only, through /proc; elsewhere nothing is ever found. What is not
// seen: processes whose open files we may not read (another user's, when we
// are not root; set-user-id programs), processes outside our PID namespace
// (another container), and a program that opens the device after we looked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace device_holders {

// The character devices that processes other than this one had open at one
// moment. A process that also holds the master of a pseudo-terminal is its
// far end (a simulator, socat) and does not count as holding the terminal.
class Survey {
public:
    // Looks through the open files of every other process now. The cost
    // grows with the number of processes and their open files (see
    // docs/benchmarks.md), not with the number of devices asked about.
    static Survey take();

    // Whether the character device that `path` leads to was open elsewhere;
    // false when the path is no character device.
    bool holds(const std::string& path) const;

private:
    struct Device {
        std::uint64_t number;
        std::uint64_t filesystem; // tells pseudo-terminals of two devpts mounts apart
        bool operator==(const Device&) const = default;
    };
    std::vector<Device> m_held;
};

// One device, looked up now.
inline bool openElsewhere(const std::string& path) {
    return Survey::take().holds(path);
}

} // namespace device_holders
