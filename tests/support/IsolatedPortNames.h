// Port names for tests and benchmarks: every name maps to a path that does
// not exist, unless the caller maps it, so the start-up scan never touches
// this machine's serial devices.
#pragma once

#include "serial/PortNames.h"

#include <string>

// The first line for a name counts.
inline PortNames isolatedPortNames(PortNames::Overrides mapped = {}) {
    PortNames::Overrides all = std::move(mapped);
    for (int n = PortNames::FirstCandidate; n <= PortNames::LastCandidate; ++n)
        all.emplace_back(PortNames::candidateName(n).toStdString(),
                         std::string("/nonexistent/ovalis-test/").append(std::to_string(n)));
    return PortNames(all);
}
