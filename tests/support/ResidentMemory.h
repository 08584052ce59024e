// How much memory this process holds in RAM, for figures of growth.
#pragma once

#include <fstream>
#include <string>

// Resident memory of this process in KiB, from /proc/self/status; -1 where
// there is none.
inline long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 12, '\n');
    }
    return -1;
}
