// How long single ticks of the poll cycle take. Figures are printed for the
// record, never held against a goal: speed goals belong to the benchmarks.
#pragma once

#include <QElapsedTimer>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

class TickStopwatch {
public:
    template <typename Tick> void time(Tick&& tick) {
        if (!since_.isValid())
            since_.start();
        const std::int64_t start = since_.nsecsElapsed();
        tick();
        startNs_.push_back(start);
        ns_.push_back(since_.nsecsElapsed() - start);
    }

    // When tick i began, from the first tick on.
    std::int64_t startNs(std::size_t i) const { return startNs_.at(i); }

    std::size_t count() const { return ns_.size(); }
    std::int64_t longestNs() const {
        return ns_.empty() ? 0 : *std::max_element(ns_.begin(), ns_.end());
    }
    // The share q (0..1) of ticks took at most this long.
    std::int64_t quantileNs(double q) const {
        if (ns_.empty())
            return 0;
        std::vector<std::int64_t> sorted = ns_;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, std::size_t(q * double(sorted.size())))];
    }

    std::string summary() const {
        auto ms = [](std::int64_t ns) { return std::to_string(double(ns) / 1e6) + " ms"; };
        return std::to_string(count()) + " ticks, median " + ms(quantileNs(0.5)) + ", 99% " +
               ms(quantileNs(0.99)) + ", longest " + ms(longestNs());
    }

private:
    QElapsedTimer since_;
    std::vector<std::int64_t> startNs_;
    std::vector<std::int64_t> ns_;
};
