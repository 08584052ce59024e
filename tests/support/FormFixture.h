// A real main window for tests: offscreen, with its port names pointed away
// from this machine's serial devices, its session file in a temporary folder
// and its blocking waits recorded instead of slept.
#pragma once

#include "Form1.h"
#include "IsolatedPortNames.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// A log pane's lines, as the user reads them.
inline QStringList linesOf(const QPlainTextEdit* memo) {
    return memo->toPlainText().split(QLatin1Char('\n'));
}

// A device back under its name is taken up at the first try however busy
// the machine: a loaded machine spreads the look for other programs holding
// it over more tries, and how it is spread has tests of its own.
inline void takeUpAtFirstTry(BlockSerial& port) {
    port.setRetakeBudget(std::chrono::seconds(10));
}

// The window's port, taking a device up at the first try.
inline std::unique_ptr<BlockSerial> makeTestPort(const PortNames& names) {
    auto port = makeBlockSerial(names);
    takeUpAtFirstTry(*port);
    return port;
}

class FormFixture : public ::testing::Test {
protected:
    FormEnvironment environment(PortNames::Overrides mapped = {}) {
        FormEnvironment env;
        env.portNames = isolatedPortNames(std::move(mapped));
        env.wait = [this](int ms) { waits.push_back(ms); };
        env.makePort = makeTestPort;
        env.iniFileName = dir.filePath(QStringLiteral("ovalis.ini")).toStdString();
        return env;
    }

    TForm1& createForm(PortNames::Overrides mapped = {}) {
        form = std::make_unique<TForm1>(environment(std::move(mapped)));
        return *form;
    }

    QTemporaryDir dir;
    std::vector<int> waits;
    std::unique_ptr<TForm1> form;
};

// main() for window suites: the widgets need an application object.
#define OVALIS_QT_TEST_MAIN                                                                        \
    int main(int argc, char** argv) {                                                              \
        QApplication application(argc, argv);                                                      \
        ::testing::InitGoogleTest(&argc, argv);                                                    \
        return RUN_ALL_TESTS();                                                                    \
    }
