// The serial line of the Carrera Digital 132 control unit.
#pragma once

#include "serial/TerminalHandle.h"

// 19200 baud, 8 data bits, no parity, two stop bits, no flow control.
inline constexpr terminal::LineSettings TrackLine{19200, 8, 'N', 2, false, false};
