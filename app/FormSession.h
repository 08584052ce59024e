// The bridge between the main window and the session storage: which of the
// window's properties the session file may name, the "[Ports]" section that
// maps port names to devices and the "[Record]" section of the race record.
#pragma once

#include "PortNames.h"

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

// The port-name overrides of the "[Ports]" section; none when the file is
// missing, unreadable or too large, or when reading it fails in any way
// (memory runs out): start-up goes on with the default names.
PortNames::Overrides readPortOverrides(const std::string& iniFileName) noexcept;

// The folder of the race record from "Folder=" in the "[Record]" section,
// made absolute against the folder the program started in; empty (no
// record) when the key, the section or the file is missing, the value is
// empty, or reading fails in any way.
std::string readRecordFolder(const std::string& iniFileName) noexcept;
