// The identifiers of the window's placement rule TPosition, in declaration
// order, as they are stored under "Form1_Position".
#pragma once

#include <array>
#include <string_view>

namespace session {

inline constexpr std::array<std::string_view, 9> PositionIdentifiers = {
    "poDesigned",        "poDefault",         "poDefaultPosOnly",
    "poDefaultSizeOnly", "poScreenCenter",    "poDesktopCenter",
    "poMainFormCenter",  "poOwnerFormCenter", "poWorkAreaCenter",
};

} // namespace session
