// The bridge between the main window and the session storage: which of the
// window's properties the session file may name, and what the window says
// about a session file it did not read.
#pragma once

#include "session/IniFile.h"

#include <QString>

#include <memory>
#include <string>

class TForm1;
namespace session {
class PropStorage;
}

// The window's session list, as the window description gives it.
inline constexpr const char* SessionProperties =
    "ledt1DriverName.Text;ledt2DriverName.Text;ListBoxComPorts.ItemIndex;Position;"
    "ListBoxComPorts.Items";

std::unique_ptr<session::PropStorage> makeFormSessionStorage(TForm1& form,
                                                             const std::string& iniFileName);

// The status line for a session file the start-up did not read; empty
// when it was read or is missing.
QString sessionFileRefusedLine(session::IniFile::LoadResult state);
