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
        if (!m_since.isValid())
            m_since.start();
        const std::int64_t start = m_since.nsecsElapsed();
        tick();
        m_startNs.push_back(start);
        m_ns.push_back(m_since.nsecsElapsed() - start);
    }

    // When tick i began, from the first tick on.
    std::int64_t startNs(std::size_t i) const { return m_startNs.at(i); }

    std::size_t count() const { return m_ns.size(); }
    std::int64_t longestNs() const {
        return m_ns.empty() ? 0 : *std::max_element(m_ns.begin(), m_ns.end());
    }
    // The share q (0..1) of ticks took at most this long.
    std::int64_t quantileNs(double q) const {
        if (m_ns.empty())
            return 0;
        std::vector<std::int64_t> sorted = m_ns;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, std::size_t(q * double(sorted.size())))];
    }

    std::string summary() const {
        auto ms = [](std::int64_t ns) { return std::to_string(double(ns) / 1e6) + " ms"; };
        return std::to_string(count()) + " ticks, median " + ms(quantileNs(0.5)) + ", 99% " +
               ms(quantileNs(0.99)) + ", longest " + ms(longestNs());
    }

private:
    QElapsedTimer m_since;
    std::vector<std::int64_t> m_startNs;
    std::vector<std::int64_t> m_ns;
};
