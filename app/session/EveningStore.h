// What the race director's page changes in the session file at once, with
// the session file's own safe save: a name of cars 3 to 8 ("[Drivers]"
// "Car3=") and the programme ("[Programme]"). The file is read again first
// and only that key or section is written, so that every other section and
// whatever was changed in the file meanwhile stays as it is.
#pragma once

#include "session/FileStore.h"
#include "timing/programme_text.h"

#include <string>

namespace session {

SaveResult saveDriverName(const std::string& iniFileName, int car, const std::string& name);

// The section as programmeSection gives it, replacing the one in the file.
SaveResult saveProgramme(const std::string& iniFileName, const timing::IniSection& section);

} // namespace session
