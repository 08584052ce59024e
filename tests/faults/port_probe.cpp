// Another program on the same machine that wants the control unit's port:
// either this program's own port layer or a plain Qt serial-port user (a
// terminal program, say). It tries to open the device, says what came of it
// and, when asked to hold, keeps the port until its standard input closes.
//
//   ovalis-port-probe block|qt DEVICE [hold]
//
// Prints "opened" or "refused ERROR" on one line; exits 0 when it opened.
#include "serial/BlockSerial.h"

#include <QCoreApplication>
#include <QSerialPort>

#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// Holds whichever kind of port the probe opened until it is released.
struct OpenedPort {
    std::unique_ptr<BlockSerial> block;
    std::unique_ptr<QSerialPort> qt;
};

int waitForRelease() {
    char ignored[64];
    while (::read(STDIN_FILENO, ignored, sizeof ignored) > 0) {
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc < 3 || (std::strcmp(argv[1], "block") != 0 && std::strcmp(argv[1], "qt") != 0)) {
        std::cerr << "usage: ovalis-port-probe block|qt DEVICE [hold]\n";
        return 2;
    }
    const bool ownLayer = std::strcmp(argv[1], "block") == 0;
    const std::string device = argv[2];
    const bool hold = argc > 3 && std::strcmp(argv[3], "hold") == 0;

    OpenedPort port;
    std::string refusal;
    if (ownLayer) {
        port.block = std::make_unique<BlockSerial>(PortNames({{"COM1", device}}));
        port.block->Connect(QStringLiteral("COM1"));
        if (port.block->LastError() == 0)
            port.block->Config(19200, 8, 'N', 2, false, false);
        if (port.block->LastError() != 0)
            refusal = std::to_string(port.block->LastError());
    } else {
        port.qt = std::make_unique<QSerialPort>(QString::fromStdString(device));
        if (!port.qt->open(QIODevice::ReadWrite))
            refusal = port.qt->errorString().toStdString();
    }
    if (!refusal.empty()) {
        std::cout << "refused " << refusal << std::endl;
        return 1;
    }
    std::cout << "opened" << std::endl;
    return hold ? waitForRelease() : 0;
}
