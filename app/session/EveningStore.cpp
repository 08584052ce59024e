/*
 * Changes a single driver name or the programme in the session file. Each entry point gives
 * editFile() a lambda that works on a freshly loaded document, so nothing is kept between calls; a
 * missing file is created with the edit alone.
 */
#include "session/EveningStore.h"

#include "session/IniFile.h"

#include <cctype>

namespace session {

namespace {

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

template <class Edit> SaveResult editFile(const std::string& iniFileName, Edit edit) {
    try {
        // A file that could not be read is not saved over: the document
        // refuses it itself.
        IniFile ini;
        ini.load(iniFileName);
        edit(ini);
        return ini.save(iniFileName);
    } catch (...) {
        return SaveResult::failed("out of memory");
    }
}

} // namespace

SaveResult saveDriverName(const std::string& iniFileName, int car, const std::string& name) {
    return editFile(iniFileName, [&](IniFile& ini) {
        ini.writeString("Drivers", "Car" + std::to_string(car), name);
    });
}

SaveResult saveProgramme(const std::string& iniFileName, const timing::IniSection& section) {
    return editFile(iniFileName, [&](IniFile& ini) {
        // Erased first, or old keys absent from the new section would survive. The first write
        // then makes a new section at the end; an empty one leaves none.
        ini.eraseSections([](std::string_view name) { return sameName(name, "Programme"); });
        for (const auto& [key, value] : section)
            ini.writeString("Programme", key, value);
    });
}

} // namespace session
