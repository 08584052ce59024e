// The one rule for a car's name, for every view that names a car: the page,
// the speech and the race record.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace timing {

// The name a car goes by: its driver's name (as typed for cars 1 and 2, from
// the settings' "[Drivers]" for cars 3 to 8), without surrounding blanks or
// control characters; "Auto 3" when that leaves nothing.
std::string driverName(int car, std::string_view name);

// The first car named in the settings' "[Drivers]"; cars 1 and 2 take the
// window's name fields.
inline constexpr int FirstFileNamedCar = 3;
inline constexpr int LastFileNamedCar = 8;

// The names "[Drivers]" gives cars 3 to 8, by car number, as read (cut short,
// not yet trimmed).
class FileDriverNames {
public:
    // Car 3 to 8 only.
    std::string& operator[](int car) { return names_.at(slotOf(car)); }
    // Empty for a car the settings do not name.
    const std::string& of(int car) const;
    bool operator==(const FileDriverNames&) const = default;

private:
    static std::size_t slotOf(int car) { return static_cast<std::size_t>(car - FirstFileNamedCar); }
    std::array<std::string, LastFileNamedCar - FirstFileNamedCar + 1> names_;
};

} // namespace timing
