// Whether a suite that needs an outside stack (a sound server, a browser)
// must fail where the stack is missing instead of skipping: in CI (CI=true)
// and wherever OVALIS_REQUIRE_ALL=1 asks for every suite to run.
#pragma once

#include <cstdlib>
#include <string_view>

inline bool everyStackRequired() {
    const char* ci = std::getenv("CI");
    const char* all = std::getenv("OVALIS_REQUIRE_ALL");
    return (ci != nullptr && std::string_view(ci) == "true") ||
           (all != nullptr && std::string_view(all) == "1");
}
