// A real main window for tests: offscreen, with its port names pointed away
// from this machine's serial devices, its session file in a temporary folder
// and its blocking waits recorded instead of slept. Made and connected as
// the benchmarks' LinkedWindow is.
#pragma once

#include "support/IsolatedPortNames.h"
#include "support/LinkedWindow.h"
#include "support/PseudoTerminal.h"
#include "support/Telegram.h"
#include "window/Form1.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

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
        FormEnvironment env =
            isolatedEnvironment(dir, std::move(mapped), [this](int ms) { waits.push_back(ms); });
        env.makePort = makeTestPort;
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

// The window on a line whose far end the test plays as the control unit.
// The test drives every tick: the poll timer that the connect and every
// reset start is stopped again at once, so that no real tick ever runs
// beside the test's own (a real tick takes the poll or the reply the test
// waits for).
class LinkedFormFixture : public FormFixture {
protected:
    // The control unit's end of the line the window connects to.
    virtual const PseudoTerminal& unit() const = 0;

    void connect(FormEnvironment env) {
        form = std::make_unique<TForm1>(std::move(env));
        ASSERT_NO_FATAL_FAILURE(connectForm());
    }

    // Presses "verbinden" on the first port of the list; the unit takes the
    // reset command off the line.
    void connectForm() {
        const std::string problem = pressConnect(*form);
        ASSERT_TRUE(problem.empty()) << problem;
        ASSERT_NO_FATAL_FAILURE(takeOverThePolls("the connect"));
    }

    // "Zeit nullen" while connected.
    void reset() {
        form->btnLapReset->click();
        ASSERT_NO_FATAL_FAILURE(takeOverThePolls("the reset"));
    }

    // One tick of the poll timer; with `deliverAfterTick`, what the tick
    // posted (the speech, the page's push) is delivered before it returns.
    void tick() {
        form->Timer1Timer();
        if (deliverAfterTick) {
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
        }
    }

    // One tick with the given bytes waiting, as the control unit sent them.
    void tickWith(const QByteArray& reply) {
        if (!reply.isEmpty()) {
            ASSERT_TRUE(unit().write(reply));
        }
        tick();
        ASSERT_EQ(unit().read(2), "\"?") << "every tick polls";
    }
    void pass(unsigned car, std::int32_t time) { tickWith(telegramFor(car, time)); }

    bool deliverAfterTick = false;

private:
    void takeOverThePolls(const char* by) {
        const std::string problem = ::takeOverThePolls(*form, unit(), by);
        ASSERT_TRUE(problem.empty()) << problem;
    }
};

// The window on a pseudo-terminal that is COM1.
class TrackFormFixture : public LinkedFormFixture {
protected:
    void SetUp() override { ASSERT_TRUE(track.valid()); }
    const PseudoTerminal& unit() const override { return track; }
    FormEnvironment onTrack() { return environment({{"COM1", track.slavePath()}}); }

    PseudoTerminal track;
};

// main() for window suites: the widgets need an application object.
#define OVALIS_QT_TEST_MAIN                                                                        \
    int main(int argc, char** argv) {                                                              \
        QApplication application(argc, argv);                                                      \
        ::testing::InitGoogleTest(&argc, argv);                                                    \
        return RUN_ALL_TESTS();                                                                    \
    }
