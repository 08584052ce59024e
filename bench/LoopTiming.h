// What the benchmarks that time work through the event loop share: a wait
// that runs the loop until a condition holds (bounded), and the quantiles
// they report.
#pragma once

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// Runs the event loop until done() holds; false when it did not within the
// given seconds.
template <typename Done> bool runUntil(Done done, int seconds = 10) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The sample at rank q (0 the least, 1 the greatest), no interpolation.
inline double quantile(std::vector<double> samples, double q) {
    std::sort(samples.begin(), samples.end());
    return samples[std::size_t(q * double(samples.size() - 1))];
}

} // namespace bench
