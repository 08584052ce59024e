#include "session/PropStorage.h"

#include "session/IniFile.h"
#include "session/TextRules.h"

#include <string>
#include <utility>

namespace session {

namespace {

constexpr std::string_view CountKey = "Count";

// Positions count from 0: a list of two is stored as Count=2, Item0 and Item1.
std::string itemKey(int position) {
    return "Item" + std::to_string(position);
}

// A missing key reads as empty text. Text that yields no number becomes 0, so callers that must
// tell the two apart ask hasKey() first.
int readInteger(const IniFile& ini, const std::string& section, std::string_view key) {
    return parseDecimalInteger(ini.readString(section, key, "")).value_or(0);
}

// Returns the identifier as the property spells it, whatever letter case the file has. The pointer
// leads into the caller's vector.
const std::string* matchIdentifier(const std::vector<std::string>& identifiers,
                                   std::string_view stored) {
    for (const std::string& identifier : identifiers) {
        if (equalsIgnoreCase(identifier, stored))
            return &identifier;
    }
    return nullptr;
}

// Every section holding this list, including those named below it
// ("<list section>.<anything>"), which older saves may have left behind.
void eraseListSections(IniFile& ini, const std::string& listSection) {
    // The dot keeps other lists out: for "Main.List", "Main.List.Old" is erased but "Main.Listing"
    // is not.
    const std::string below = listSection + ".";
    ini.eraseSections([&](std::string_view name) {
        return equalsIgnoreCase(name, listSection) || startsWithIgnoreCase(name, below);
    });
}

} // namespace

PropStorage::PropStorage(std::string iniFileName, std::string section, std::string windowName,
                         std::vector<Component> components, std::string sessionProperties)
    : iniFileName_(std::move(iniFileName)), section_(std::move(section)),
      components_(std::move(components)),
      entries_(parseSessionProperties(sessionProperties, windowName, components_)) {}

std::string PropStorage::listSection(const SessionEntry& entry) const {
    return section_ + "." + entry.key;
}

void PropStorage::Restore() {
    try {
        IniFile ini;
        // With any other result no property is touched.
        if (ini.load(iniFileName_) == IniFile::LoadResult::Loaded)
            Restore(ini);
    } catch (...) {
    }
}

void PropStorage::Restore(const IniFile& ini) {
    for (const SessionEntry& entry : entries_) {
        try {
            restoreEntry(ini, entry);
        } catch (...) {
            // The value is left as it was; the next one is applied.
        }
    }
}

void PropStorage::restoreEntry(const IniFile& ini, const SessionEntry& entry) {
    const Property& property = components_[entry.component].properties[entry.property];
    switch (property.kind) {
    case ValueKind::Text:
        // An absent key leaves the property alone, while a key with an empty value sets empty
        // text.
        if (ini.hasKey(section_, entry.key))
            property.setText(
                std::string(stripControlAndBlanks(ini.readString(section_, entry.key, ""))));
        break;
    case ValueKind::Integer:
        if (ini.hasKey(section_, entry.key))
            property.setInt(readInteger(ini, section_, entry.key));
        break;
    case ValueKind::Enumeration:
        if (ini.hasKey(section_, entry.key)) {
            const std::string stored = ini.readString(section_, entry.key, "");
            // A stored word that matches no identifier changes nothing.
            if (const std::string* identifier = matchIdentifier(property.identifiers, stored))
                property.setText(*identifier);
        }
        break;
    case ValueKind::TextList: {
        const std::string listName = listSection(entry);
        const int count = readInteger(ini, listName, CountKey);
        // A missing or unreadable Count reads as 0, so the property keeps its list. The upper
        // bound is checked before reserve(), so a damaged number cannot ask for a huge array.
        if (count < 1 || count > MaxRestoredListCount)
            break;
        std::vector<std::string> items;
        items.reserve(static_cast<std::size_t>(count));
        // A missing item becomes an empty string, so the items behind it keep their positions.
        for (int position = 0; position < count; ++position)
            items.push_back(ini.readString(listName, itemKey(position), ""));
        property.setList(items);
        break;
    }
    }
}

SaveResult PropStorage::Save() {
    try {
        // Saving a document whose file could not be read is refused by the
        // document itself: it would replace that content by ours alone.
        IniFile ini;
        ini.load(iniFileName_);
        for (const SessionEntry& entry : entries_) {
            try {
                saveEntry(ini, entry);
            } catch (...) {
                // The stored value stays as it was; the next one is written.
            }
        }
        return ini.save(iniFileName_);
    } catch (...) {
        return SaveResult::failed("out of memory");
    }
}

void PropStorage::saveEntry(IniFile& ini, const SessionEntry& entry) {
    const Property& property = components_[entry.component].properties[entry.property];
    switch (property.kind) {
    case ValueKind::Text:
        ini.writeString(section_, entry.key, stripControlAndBlanks(property.getText()));
        break;
    case ValueKind::Integer:
        ini.writeString(section_, entry.key, std::to_string(property.getInt()));
        break;
    case ValueKind::Enumeration:
        ini.writeString(section_, entry.key, property.getText());
        break;
    case ValueKind::TextList: {
        const std::vector<std::string> items = property.getList();
        const std::string listName = listSection(entry);
        // Erased before writing, because writeString() only replaces or adds: a list going from
        // five items to two would otherwise keep Item2 to Item4. The new section then goes to the
        // end of the document.
        eraseListSections(ini, listName);
        if (items.empty())
            break;
        ini.writeString(listName, CountKey, std::to_string(items.size()));
        for (std::size_t position = 0; position < items.size(); ++position)
            ini.writeString(listName, itemKey(static_cast<int>(position)), items[position]);
        break;
    }
    }
}

} // namespace session
