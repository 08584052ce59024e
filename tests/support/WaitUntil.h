// Waiting for what a peer process or the kernel does, without a fixed sleep:
// polls the condition until it holds or the limit has passed. Does not run
// Qt's event loop, so what Qt has not yet read stays in the driver.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(2)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
