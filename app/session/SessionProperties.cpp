#include "session/SessionProperties.h"

#include <optional>

#include "session/TextRules.h"

namespace session {

namespace {

std::optional<std::size_t> findComponent(std::string_view name, std::string_view windowName,
                                         const std::vector<Component>& components) {
    // The window is itself one of the components, under its own name.
    const std::string_view wanted = equalsIgnoreCase(name, windowName) ? windowName : name;
    // The first match wins: of two components whose names differ only in letter case, the later
    // one is not reached.
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (equalsIgnoreCase(components[i].name, wanted))
            return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> findProperty(std::string_view name, const Component& component) {
    for (std::size_t i = 0; i < component.properties.size(); ++i) {
        if (equalsIgnoreCase(component.properties[i].name, name))
            return i;
    }
    return std::nullopt;
}

// The pieces are views into the given text, which must outlive them.
std::vector<std::string_view> splitPieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    while (!text.empty()) {
        const std::size_t end = text.find(';');
        const std::string_view piece = text.substr(0, end);
        if (!piece.empty())
            pieces.push_back(piece);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return pieces;
}

} // namespace

std::vector<SessionEntry> parseSessionProperties(std::string_view text, std::string_view windowName,
                                                 const std::vector<Component>& components) {
    std::vector<SessionEntry> entries;
    for (const std::string_view piece : splitPieces(text)) {
        std::string_view componentName = windowName;
        std::string_view propertyName = piece;
        if (const std::size_t dot = piece.find('.'); dot != std::string_view::npos) {
            componentName = piece.substr(0, dot);
            propertyName = piece.substr(dot + 1);
        }
        componentName = stripControlAndBlanks(componentName);
        propertyName = stripControlAndBlanks(propertyName);
        if (componentName.empty() || propertyName.empty())
            continue;
        const auto component = findComponent(componentName, windowName, components);
        if (!component)
            continue;
        const auto property = findProperty(propertyName, components[*component]);
        if (!property)
            continue;
        const Component& found = components[*component];
        // The key takes the declared spelling, not the one in the text: "edit1.TEXT" for Text of
        // Edit1 gives "Edit1_Text". A value named twice gives two entries.
        entries.push_back(
            {*component, *property, found.name + "_" + found.properties[*property].name});
    }
    return entries;
}

} // namespace session
