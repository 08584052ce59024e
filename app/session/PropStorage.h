// IniPropStorage1: restores the window's session values from the INI file at
// the end of the window's creation and saves them when it closes. A missing,
// unreadable or unwritable file, a missing or malformed value, or a setter
// that refuses a value leaves that value (or the file) as it was and the
// rest goes on; only the save tells the caller why the file was kept.
#pragma once

#include <string>
#include <vector>

#include "session/FileStore.h"
#include "session/SessionProperties.h"

namespace session {

class IniFile;

// A list longer than this is taken as a damaged file, not as a list to show.
// Far more ports than any machine has; a count in the millions would fill
// the window's list with empty entries and the memory with nothing.
inline constexpr int MaxRestoredListCount = 1024;

class PropStorage {
public:
    // section: the window's section, e.g. "TApplication.Form1".
    // components: the window itself (named windowName) and the components
    // it owns, with the properties that the session may name.
    PropStorage(std::string iniFileName, std::string section, std::string windowName,
                std::vector<Component> components, std::string sessionProperties);

    // Applies the stored values in the order of the session list. A missing
    // key leaves its value unchanged; integers that are not numbers read as
    // 0; an enumeration identifier is matched with letter case ignored; a
    // list with a count of 1 or more replaces the current one.
    void Restore();
    // The same from the file's content as read at start-up, so that the
    // file is not read a second time.
    void Restore(const IniFile& ini);

    // Writes the current values into the file, keeping everything else in
    // it; the file is read again first, so that what was changed in it
    // during the run is kept too. Fails when the file was left as it was
    // (not written, or found unreadable: its content would be lost).
    SaveResult Save();

private:
    std::string listSection(const SessionEntry& entry) const;
    void restoreEntry(const IniFile& ini, const SessionEntry& entry);
    void saveEntry(IniFile& ini, const SessionEntry& entry);

    std::string iniFileName_;
    std::string section_;
    std::vector<Component> components_;
    std::vector<SessionEntry> entries_;
};

} // namespace session
