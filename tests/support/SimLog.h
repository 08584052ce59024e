// The simulator's event log (ovalis-sim --log), read back by the suites that
// hold a run against it. One line per event: the time in microseconds on the
// unit's monotonic clock, the event, then its fields, e.g. "rx poll 12",
// "rx reset-2 HEX", "tx HEX", "passage CAR TIME", "device PATH", "vanish MS",
// "forgotten CAR TIME", "dropped HEX", "undelivered HEX".
#pragma once

#include "sim/wire.h"

#include <concepts>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

struct SimEvent {
    std::int64_t us = 0;
    std::string what;              // "rx", "tx", "passage", ...
    std::vector<std::string> args; // the fields after it

    std::string arg(std::size_t i) const { return i < args.size() ? args[i] : std::string(); }
    bool is(const char* event, const char* first = nullptr) const {
        return what == event && (first == nullptr || arg(0) == first);
    }
    // What "rx reset-2" ends: the connect's (or a later) reset.
    bool isReset() const { return is("rx", "reset-2"); }
    // The bytes of "tx", "dropped" and "undelivered", written as hex; a
    // character that is no hex digit counts as 0.
    std::string bytes() const {
        const std::string hex = arg(0);
        const auto digit = [](char c) {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return 0;
        };
        std::string bytes;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes += char(digit(hex[i]) * 16 + digit(hex[i + 1]));
        return bytes;
    }
    // The crossing of "passage CAR TIME" (and "forgotten CAR TIME").
    sim::Passage passage() const {
        return {unsigned(std::strtoul(arg(0).c_str(), nullptr, 10)),
                std::int32_t(std::strtoll(arg(1).c_str(), nullptr, 10))};
    }
};

// The log's events in order; none when it cannot be read.
inline std::optional<std::vector<SimEvent>> readSimLog(const std::string& path) {
    std::ifstream file(path);
    if (!file)
        return std::nullopt;
    std::vector<SimEvent> events;
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        SimEvent event;
        std::string us;
        if (!(fields >> us >> event.what))
            continue;
        event.us = std::strtoll(us.c_str(), nullptr, 10);
        for (std::string field; fields >> field;)
            event.args.push_back(field);
        events.push_back(std::move(event));
    }
    return events;
}

// The same for a path of any string type that gives its text as a
// std::string (QString does).
template <typename Path>
requires requires(const Path& path) {
    { path.toStdString() } -> std::convertible_to<std::string>;
}
std::optional<std::vector<SimEvent>> readSimLog(const Path& path) {
    return readSimLog(path.toStdString());
}
