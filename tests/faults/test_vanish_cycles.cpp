// The control unit's USB adapter pulled and plugged in again, a hundred
// times, through the real window and the real port layer: the window must
// neither crash nor hang while the device is gone, must say so, must take it
// up again by itself when it is back under the same name, must let the user
// disconnect, must not list the device while it is absent, and must find it
// again and time with it after a new connect.
#include "TickStopwatch.h"
#include "sim/wire.h"
#include "support/FormFixture.h"
#include "support/OtherProcess.h"
#include "support/PluggableAdapter.h"
#include "support/PseudoTerminal.h"
#include "window/widgets/RawText.h"

#include <QCoreApplication>
#include <QDir>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <iostream>

namespace {

constexpr int Cycles = 100;
constexpr int TicksWithTelegrams = 3;
constexpr int TicksWhileGone = 5;
// Far above any tick that merely works slowly: only a hang trips it.
constexpr std::int64_t HangGuardNs = 1'000'000'000;

int openFileCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// How the adapter goes: with the line idle, in the middle of a telegram the
// window has not read yet, and plugged in again before the user noticed.
struct Vanish {
    const char* what;
    QByteArray unread;
    bool backBeforeDisconnect;
};

const Vanish vanishes[] = {
    {"with the line idle", {}, false},
    {"with a whole telegram unread", QByteArray::fromStdString(sim::EncodePassage({3, 4242})),
     false},
    {"halfway through a telegram", QByteArray::fromStdString(sim::EncodePassage({4, 4343})).left(6),
     false},
    {"and is back before the user disconnects", {}, true},
};

class VanishCycles : public FormFixture, public PluggableAdapter {
protected:
    void SetUp() override {
        rawFromStart = false;
        ASSERT_NO_FATAL_FAILURE(makeLink(dir.path()));
        createForm({{"COM7", link->path()}});
        ASSERT_EQ(form->listBoxTexts(), QStringList()) << "nothing plugged in at start";
    }

    void scan() {
        form->MemoDebugOutput->clear();
        form->ButtonListSerPorts->click();
    }

    void tick() {
        ticks.time([this] { form->Timer1Timer(); });
        // Qt's own notifiers see the hung-up line between ticks, as they
        // would in the running program.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    QString statusLineFor(const QByteArray& telegram, int car, int time) {
        return rawLine(telegram) + " Auto: " + QString::number(car) +
               " Zeit: " + QString::number(time);
    }

    TickStopwatch ticks;
};

TEST_F(VanishCycles, HundredTimesPulledAndPluggedInAgain) {
    int filesUnplugged = 0; // open files between cycles, with nothing plugged in
    std::int32_t clock = 1000;
    for (int cycle = 0; cycle < Cycles; ++cycle) {
        const Vanish& how = vanishes[cycle % std::size(vanishes)];
        SCOPED_TRACE("cycle " + std::to_string(cycle) + ", the device vanishes " + how.what);
        if (!device) {
            ASSERT_NO_FATAL_FAILURE(plugIn());
        }

        scan();
        ASSERT_EQ(form->listBoxTexts(), QStringList({"COM7"}));
        form->setListBoxItemIndex(0);
        form->MemoDebugOutput->clear();
        form->ButtonConnectSerPort->click();
        ASSERT_TRUE(form->isConnected()) << form->MemoDebugOutput->toPlainText().toStdString();
        form->Timer1->stop(); // ticks are driven by hand
        ASSERT_EQ(device->read(4), "\"=1$") << "the reset went out on the new line";

        const int car = 1 + cycle % 8;
        for (int lap = 1; lap <= TicksWithTelegrams; ++lap) {
            clock += 7000 + cycle;
            const QByteArray telegram =
                QByteArray::fromStdString(sim::EncodePassage({unsigned(car), clock}));
            ASSERT_TRUE(device->write(telegram));
            tick();
            ASSERT_EQ(device->read(2), "\"?");
            ASSERT_EQ(linesOf(form->MemoDebugOutput).last(), statusLineFor(telegram, car, clock));
            ASSERT_EQ(form->cars()[car].LapCount, lap - 1) << "passages since the reset, less one";
        }

        if (!how.unread.isEmpty()) {
            ASSERT_TRUE(device->write(how.unread));
        }
        pull();
        if (how.backBeforeDisconnect) {
            ASSERT_NO_FATAL_FAILURE(plugIn());
        }

        const QString statusBefore = form->MemoDebugOutput->toPlainText();
        const qsizetype rawLines = linesOf(form->MemoRawData).size();
        // The tick that takes a device back up: the second, unless the look
        // at other programs holding it was spread over more ticks (it takes
        // a bounded share of each, and a sanitizer build needs more of them).
        int backAt = TicksWhileGone;
        for (int n = 0; n < TicksWhileGone; ++n) {
            tick();
            ASSERT_TRUE(form->isConnected()) << "only the user disconnects";
            if (n > 0 && backAt == TicksWhileGone && !form->isLinkLost())
                backAt = n;
        }
        // Lost at the first tick; a device back under the name is taken up
        // and polled from the second, without a reset.
        QString expected = statusBefore + "\nCOM7 Verbindung verloren";
        if (how.backBeforeDisconnect)
            expected += "\nCOM7 wieder verbunden";
        EXPECT_EQ(form->MemoDebugOutput->toPlainText(), expected)
            << "no passage from a device that is gone";
        EXPECT_EQ(form->isLinkLost(), !how.backBeforeDisconnect);
        if (how.backBeforeDisconnect) {
            EXPECT_LT(backAt, TicksWhileGone) << "the device back under its name is taken up";
        }
        const int polls = how.backBeforeDisconnect ? TicksWhileGone - backAt : 0;
        EXPECT_EQ(linesOf(form->MemoRawData).size(), rawLines + polls)
            << "a poll is shown only when it went out";
        EXPECT_EQ(form->cars()[car].LapCount, TicksWithTelegrams - 1);
        if (device) {
            EXPECT_EQ(device->drain(), QByteArray("\"?").repeated(polls))
                << "the new device gets polls, never a reset";
        }

        form->MemoDebugOutput->clear();
        form->ButtonConnectSerPort->click();
        ASSERT_FALSE(form->isConnected());
        EXPECT_EQ(linesOf(form->MemoDebugOutput),
                  QStringList({"Lösche COM Port Liste...", "COM7 geschlossen."}));
        EXPECT_FALSE(form->Timer1->isActive());

        scan();
        EXPECT_EQ(form->listBoxTexts(), device ? QStringList({"COM7"}) : QStringList())
            << "listed exactly while it is plugged in";
        if (device) {
            EXPECT_TRUE(other_process::canLock(device->slavePath())) << "the scan let go of it";
        } else if (filesUnplugged == 0) {
            filesUnplugged = openFileCount();
        } else {
            EXPECT_EQ(openFileCount(), filesUnplugged) << "every vanished link was let go";
        }
    }
    EXPECT_LT(ticks.longestNs(), HangGuardNs);

    std::cout << "[ figures  ] " << Cycles << " vanish cycles: " << ticks.summary() << std::endl;
    RecordProperty("longest_tick_us", int(ticks.longestNs() / 1000));
}

} // namespace

OVALIS_QT_TEST_MAIN
