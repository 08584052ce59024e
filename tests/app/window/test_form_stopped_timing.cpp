// What the window tells when timing stands still on a link that looks up:
// a port that answers no poll, polls stopped by hand with "Timer 0/1", and a
// stored port the start-up scan did not find. The status bar keeps its text.
#include "support/FirstRunFile.h"
#include "support/FormFixture.h"
#include "support/PseudoTerminal.h"
#include "window/widgets/LogPane.h"
#include "window/widgets/SimpleStatusBar.h"

#include <QFile>
#include <QPushButton>
#include <QTimer>

namespace {

const QString Silent =
    QStringLiteral("COM1 antwortet nicht – richtiger Anschluss? Ist die Bahn eingeschaltet?");

class FormStoppedTiming : public TrackFormFixture {
protected:
    // Connected to COM1, a pseudo-terminal whose far end never answers.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TrackFormFixture::SetUp());
        ASSERT_NO_FATAL_FAILURE(connect(onTrack()));
        form->MemoDebugOutput->clear();
    }

    // The status-log lines since the connect.
    QStringList lines() const {
        QStringList found = linesOf(form->MemoDebugOutput);
        found.removeAll(QString());
        return found;
    }

    // Poll ticks driven by hand; the far end reads each poll and keeps quiet.
    void silentTicks(int count) {
        for (int n = 0; n < count; ++n)
            ASSERT_NO_FATAL_FAILURE(tickWith({}));
    }
};

TEST_F(FormStoppedTiming, APortThatAnswersNothingIsOneLine) {
    const int limit = timing::TimingWatch::SilentAfter;
    silentTicks(limit - 1);
    EXPECT_EQ(lines(), QStringList()) << "nine polls unanswered are said by nobody";
    silentTicks(1);
    EXPECT_EQ(lines(), QStringList({Silent})) << "the tenth";
    silentTicks(3 * limit);
    EXPECT_EQ(lines(), QStringList({Silent})) << "once, however long it lasts";
    EXPECT_EQ(form->StatusBar1->SimpleText(), "verbunden mit COM1");

    // A reply ends it; a new silence is said again.
    ASSERT_NO_FATAL_FAILURE(pass(1, 5000));
    silentTicks(limit - 1);
    EXPECT_EQ(lines().count(Silent), 1) << "the count started over at the reply";
    silentTicks(1);
    EXPECT_EQ(lines().count(Silent), 2);
}

TEST_F(FormStoppedTiming, TheSilenceIsCountedPerLink) {
    silentTicks(timing::TimingWatch::SilentAfter - 1);
    form->ButtonConnectSerPort->click(); // TRENNEN
    ASSERT_NO_FATAL_FAILURE(connectForm());
    silentTicks(1);
    EXPECT_EQ(lines().count(Silent), 0) << "a new link counts from its connect";
}

TEST_F(FormStoppedTiming, TimerButtonStopsAndStartsThePollsAndSaysSo) {
    form->Timer1->start(); // running, as the connect left it, for the button to stop
    form->ButtonSendDebug->click();
    EXPECT_FALSE(form->Timer1->isActive()) << "the button does what it always did";
    EXPECT_EQ(lines(), QStringList({"Zeitnahme angehalten"}));
    EXPECT_EQ(form->StatusBar1->SimpleText(), "verbunden mit COM1");
    form->ButtonSendDebug->click();
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_EQ(form->Timer1->interval(), 400);
    EXPECT_EQ(lines(), QStringList({"Zeitnahme angehalten", "Zeitnahme läuft wieder"}));

    // "Zeit nullen" starts the timer whatever it was: the pause ends there,
    // and the status pane stays as a reset always leaves it.
    form->ButtonSendDebug->click();
    form->MemoDebugOutput->clear();
    form->btnLapReset->click();
    ASSERT_EQ(track.read(4), "\"=1$");
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_EQ(lines(), QStringList());
    form->ButtonSendDebug->click();
    EXPECT_EQ(lines(), QStringList({"Zeitnahme angehalten"})) << "running since the reset";
}

TEST_F(FormStoppedTiming, TimerButtonWithoutALinkSaysNothing) {
    form->ButtonConnectSerPort->click(); // TRENNEN
    form->MemoDebugOutput->clear();
    form->ButtonSendDebug->click();
    EXPECT_TRUE(form->Timer1->isActive()) << "off since the disconnect, on now: toggled";
    form->ButtonSendDebug->click();
    EXPECT_EQ(lines(), QStringList());
}

// The stored port list replaces the scan's, as ever; a stored port the scan
// did not find is named, so that a failing connect has its reason.
class FormStoredPorts : public FormFixture {};

TEST_F(FormStoredPorts, AStoredPortTheScanDidNotFindIsNamed) {
    PseudoTerminal com3;
    ASSERT_TRUE(com3.valid());
    {
        QFile file(dir.filePath(QStringLiteral("ovalis.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(FirstRunFile).replace("Item0=COM1", "Item0=COM7"));
    }
    createForm({{"COM3", com3.slavePath()}});
    EXPECT_EQ(form->listBoxTexts(), QStringList({"COM7", "COM3"})) << "the stored list is shown";
    EXPECT_EQ(linesOf(form->MemoDebugOutput),
              QStringList({">COM Ports Scannen", "COM3 gefunden", ">Scan abgeschlossen", "",
                           "COM7 nicht gefunden – COM Ports scannen?"}));
    form.reset();

    // Every stored port found: nothing more is said.
    {
        QFile file(dir.filePath(QStringLiteral("ovalis.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(FirstRunFile)
                       .replace("Count=2\r\nItem0=COM1\r\n", "Count=1\r\n")
                       .replace("Item1=COM3", "Item0=COM3"));
    }
    createForm({{"COM3", com3.slavePath()}});
    EXPECT_EQ(form->listBoxTexts(), QStringList({"COM3"}));
    EXPECT_EQ(linesOf(form->MemoDebugOutput),
              QStringList({">COM Ports Scannen", "COM3 gefunden", ">Scan abgeschlossen", ""}));
}

} // namespace

OVALIS_QT_TEST_MAIN
