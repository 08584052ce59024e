// The window's SessionProperties text, and the names of the window and of
// extra components, through parseSessionProperties. The entries must name
// existing components and properties with keys "<component>_<property>" as
// declared, and must equal a second reading of the list made here by the
// rules of the property storage.
//
// Input layout, lines split at LF: line 1 is the SessionProperties text
// (all of the input if there is no LF); line 2, if present, the window's
// name instead of "Form1"; every further line adds a component owned by the
// window, written "Name:Property,Property,...".

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "session/SessionProperties.h"

namespace {

using session::Component;
using session::Property;
using session::SessionEntry;
using session::ValueKind;

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (true) {
        const std::size_t end = text.find(separator);
        parts.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            return parts;
        text.remove_prefix(end + 1);
    }
}

Property property(std::string name, ValueKind kind) {
    Property result;
    result.name = std::move(name);
    result.kind = kind;
    return result;
}

// The window and its components as the main window declares them, plus the
// extra ones of the input.
std::vector<Component> makeComponents(std::string_view windowName,
                                      const std::vector<std::string_view>& extraLines) {
    std::vector<Component> components = {
        {std::string(windowName), {property("Position", ValueKind::Enumeration)}},
        {"ledt1DriverName", {property("Text", ValueKind::Text)}},
        {"ledt2DriverName", {property("Text", ValueKind::Text)}},
        {"ListBoxComPorts",
         {property("ItemIndex", ValueKind::Integer), property("Items", ValueKind::TextList)}},
    };
    for (const std::string_view line : extraLines) {
        const std::size_t colon = line.find(':');
        Component component{std::string(line.substr(0, colon)), {}};
        if (colon != std::string_view::npos) {
            for (const std::string_view name : split(line.substr(colon + 1), ','))
                component.properties.push_back(property(std::string(name), ValueKind::Text));
        }
        components.push_back(std::move(component));
    }
    return components;
}

std::string_view strip(std::string_view text) {
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The list read step by step: split at ";", put the window's name and "."
// before a piece without ".", split at the first ".", strip, find the
// window (component 0) or the first component of that name, then the first
// property of that name.
std::vector<SessionEntry> referenceEntries(std::string_view text, std::string_view windowName,
                                           const std::vector<Component>& components) {
    std::vector<SessionEntry> entries;
    for (const std::string_view rawPiece : split(text, ';')) {
        if (rawPiece.empty())
            continue;
        std::string piece(rawPiece);
        if (piece.find('.') == std::string::npos)
            piece = std::string(windowName) + "." + piece;
        const std::size_t dot = piece.find('.');
        const std::string_view componentName = strip(std::string_view(piece).substr(0, dot));
        const std::string_view propertyName = strip(std::string_view(piece).substr(dot + 1));
        if (componentName.empty() || propertyName.empty())
            continue;
        std::size_t component = components.size();
        if (sameName(componentName, windowName)) {
            component = 0;
        } else {
            for (std::size_t i = 1; i < components.size() && component == components.size(); ++i) {
                if (sameName(components[i].name, componentName))
                    component = i;
            }
        }
        if (component == components.size())
            continue;
        const std::vector<Property>& properties = components[component].properties;
        for (std::size_t i = 0; i < properties.size(); ++i) {
            if (sameName(properties[i].name, propertyName)) {
                entries.push_back(
                    {component, i, components[component].name + "_" + properties[i].name});
                break;
            }
        }
    }
    return entries;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string_view> lines = split(input, '\n');
    const std::string_view text = lines[0];
    const std::string_view windowName = lines.size() > 1 ? lines[1] : "Form1";
    const std::vector<std::string_view> extraLines(
        lines.begin() + std::min<std::size_t>(2, lines.size()), lines.end());
    const std::vector<Component> components = makeComponents(windowName, extraLines);

    const std::vector<SessionEntry> entries =
        session::parseSessionProperties(text, windowName, components);

    for (const SessionEntry& entry : entries) {
        FUZZ_CHECK(entry.component < components.size());
        const Component& component = components[entry.component];
        FUZZ_CHECK(entry.property < component.properties.size());
        FUZZ_CHECK(entry.key == component.name + "_" + component.properties[entry.property].name);
    }

    // Window names are identifiers, so they hold no "."; with one, putting
    // the name in front of a bare property name would split the name itself.
    if (windowName.find('.') != std::string_view::npos)
        return 0;
    const std::vector<SessionEntry> expected = referenceEntries(text, windowName, components);
    FUZZ_CHECK(entries.size() == expected.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        FUZZ_CHECK(entries[i].component == expected[i].component);
        FUZZ_CHECK(entries[i].property == expected[i].property);
        FUZZ_CHECK(entries[i].key == expected[i].key);
    }
    return 0;
}
