// The window's published properties as the session storage sees them, and
// the parsing of the window's SessionProperties text into the values that
// are saved and restored.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace session {

enum class ValueKind { Text, Integer, Enumeration, TextList };

// One published property. Only the accessors of its kind are used; a getter
// or setter may throw, which fails that one value only.
struct Property {
    std::string name; // as declared, e.g. "Text", "ItemIndex", "Position", "Items"
    ValueKind kind = ValueKind::Text;
    std::vector<std::string> identifiers; // Enumeration: in declaration order

    std::function<std::string()> getText; // Text; Enumeration (the identifier)
    std::function<void(const std::string&)> setText;
    std::function<int()> getInt; // Integer
    std::function<void(int)> setInt;
    std::function<std::vector<std::string>()> getList; // TextList
    std::function<void(const std::vector<std::string>&)> setList;
};

// A component owned by the window, or the window itself.
struct Component {
    std::string name;
    std::vector<Property> properties;
};

// One value of the session, resolved against the components.
struct SessionEntry {
    std::size_t component = 0; // index into the components
    std::size_t property = 0;  // index into that component's properties
    std::string key;           // component name + "_" + property name, as declared
};

// Turns the SessionProperties text into entries, in the order of the text:
// pieces split at ";" (empty ones skipped); a piece without "." names a
// property of the window; component and property are split at the first "."
// and stripped of blanks, and a piece with either part empty is dropped; the
// window and the components are found by name and the property among the
// component's properties, all with letter case ignored; pieces naming
// nothing that exists are dropped.
std::vector<SessionEntry> parseSessionProperties(std::string_view text, std::string_view windowName,
                                                 const std::vector<Component>& components);

} // namespace session
