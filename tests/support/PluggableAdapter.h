// A USB serial adapter that a test plugs in and pulls: a pseudo-terminal
// behind a stable by-id name, as udev gives one.
#pragma once

#include "support/PseudoTerminal.h"
#include "support/StableDeviceLink.h"

#include <QDir>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <termios.h>

class PluggableAdapter {
public:
    // The stable name in folder/by-id; nothing is plugged in yet.
    void makeLink(const QString& folder) {
        ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("by-id")));
        link = std::make_unique<StableDeviceLink>(
            QDir(folder)
                .filePath(QStringLiteral("by-id/usb-Track_Adapter-if00-port0"))
                .toStdString());
    }

    void plugIn() {
        device = std::make_unique<PseudoTerminal>();
        ASSERT_TRUE(device->valid());
        if (rawFromStart) {
            // Raw from the start, as an adapter is: a new terminal would echo
            // what the unit sends before anyone opened it.
            termios raw = device->lineSettings();
            cfmakeraw(&raw);
            ASSERT_EQ(tcsetattr(device->master(), TCSANOW, &raw), 0);
        }
        ASSERT_TRUE(link->pointTo(device->slavePath()));
    }

    // The adapter pulled: the terminal hangs up and its name goes with it.
    void pull() {
        link->remove();
        device->closeMaster();
        device.reset();
    }

    bool rawFromStart = true;
    std::unique_ptr<StableDeviceLink> link;
    std::unique_ptr<PseudoTerminal> device;
};
