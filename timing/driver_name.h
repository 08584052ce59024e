// The one rule for a car's name, for every view that names a car: the page,
// the speech and the race record.
//
// The names of a name:
// - the entered name: as typed in the window's field (cars 1 and 2) or read
//   from the settings' "[Drivers]" (cars 3 to 8), cut short, nothing else;
// - driverName: the name the car goes by wherever it is shown or recorded;
// - spokenName: the driver name as the speech says it.
// Each takes the car first, then the entered name.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace timing {

// A blank or a control character: the space, the C0 controls (codes 0 to
// 31: tab, line breaks, escape) and DEL (127). None of them shows as a
// character, so a name that begins or ends with one is the same name
// without it, and one inside a name is said as a pause. Bytes of UTF-8
// sequences are 0x80 or more and never blank.
constexpr bool isBlankOrControl(char c) {
    return static_cast<unsigned char>(c) <= 0x20 || c == '\x7f';
}

// The name a car goes by: the entered name without blanks or control
// characters at either end; "Auto 3" when that leaves nothing.
std::string driverName(int car, std::string_view enteredName);

// The driver name with every blank or control character inside it as a
// space: a line break or tab pasted into the field would be read out or cut
// the utterance short in some engines.
std::string spokenName(int car, std::string_view enteredName);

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
