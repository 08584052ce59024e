// Plugging a track adapter in behind its stable name, and pulling it out,
// for tests that drive the window through a lost and recovered link.
#pragma once

#include "../serial/PseudoTerminal.h"
#include "StableDeviceLink.h"

#include <gtest/gtest.h>

#include <memory>

// A new terminal under the stable name. Raw from the start, as an adapter
// is: a new terminal would echo what the unit sends before anyone opened it.
inline void plugInRawDevice(StableDeviceLink& link, std::unique_ptr<PseudoTerminal>& device) {
    device = std::make_unique<PseudoTerminal>();
    ASSERT_TRUE(device->valid());
    termios raw = device->lineSettings();
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(device->master(), TCSANOW, &raw), 0);
    ASSERT_TRUE(link.pointTo(device->slavePath()));
}

// The adapter pulled: the terminal hangs up and its name goes with it.
inline void pullDevice(StableDeviceLink& link, std::unique_ptr<PseudoTerminal>& device) {
    link.remove();
    device->closeMaster();
    device.reset();
}
