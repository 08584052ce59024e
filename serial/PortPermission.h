// A port the user may not open: on Linux the most common serial problem of
// all, mended by joining the group that owns the device. Everything else that
// keeps a port from opening (no device, another program holding it) says
// nothing here.
#pragma once

#include <QString>

namespace port_permission {

// The open failed for lack of rights (EACCES or EPERM), not because the
// device is missing or busy. Never on Windows, where a port held by another
// program is refused with the same code.
bool refused(int error);

// The group that owns the device, the one a user joins to be let in;
// "dialout", Debian's group for serial devices, when the device or its group
// has no name to give.
QString owningGroup(const QString& devicePath);

} // namespace port_permission
