// A bounded wait for work that may get stuck in the kernel (a look at a file
// on a file system that does not answer), where no signal can stop it: the
// work runs on a thread of its own, and when it is late the caller's
// `unblock` makes it return (by ending what it waits for) before it is
// joined, so that a fault fails the test instead of hanging it.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

inline bool finishesWithin(std::chrono::milliseconds limit, const std::function<void()>& work,
                           const std::function<void()>& unblock) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const bool inTime = done;
    if (!inTime)
        unblock();
    worker.join();
    return inTime;
}
