// The whole chain in real time: the simulated control unit on a
// pseudo-terminal, the real window with its real waits and poll timer, the
// connect through the start-up scan's list, and live lap times on the
// front panel.
#include "support/FormFixture.h"
#include "support/SimLog.h"
#include "support/SimulatedUnit.h"
#include "window/widgets/LabeledEdit.h"

#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <algorithm>

namespace {

class EndToEnd : public FormFixture {
protected:
    void SetUp() override {
        link = dir.filePath(QStringLiteral("track"));
        log = dir.filePath(QStringLiteral("unit.log"));
        // Two cars with laps of about two seconds, so a few laps fit a short run.
        ASSERT_TRUE(simulator.start(link, {"--log", log, "--seed", "7", "--cars",
                                           "1:2000:150,2:2300:150", "--exit-after", "60"}));
    }
    void TearDown() override {
        form.reset();
        simulator.stop();
    }

    // Times in ms at which the unit saw a poll, from its own log.
    std::vector<double> pollTimes() const {
        std::vector<double> times;
        for (const SimEvent& event : readSimLog(log).value_or(std::vector<SimEvent>{}))
            if (event.is("rx", "poll"))
                times.push_back(double(event.us) / 1000.0);
        return times;
    }

    QString link;
    QString log;
    SimulatedUnit simulator{QStringLiteral(OVALIS_SIM_PATH)};
};

TEST_F(EndToEnd, LiveLapTimesFromTheSimulatedTrack) {
    FormEnvironment env = environment({{"COM9", link.toStdString()}});
    env.wait = blockingWait;
    form = std::make_unique<TForm1>(std::move(env));
    form->show();
    ASSERT_EQ(form->listBoxTexts(), QStringList({"COM9"}));

    form->setListBoxItemIndex(0);
    form->ButtonConnectSerPort->click();
    ASSERT_TRUE(form->isConnected());
    EXPECT_EQ(form->PageControl->currentWidget(), form->TabSheetFront);

    // Three passages of car 1 make a best lap; allow a generous margin.
    const bool raced = QTest::qWaitFor([&] { return form->ledt1Laps->text().toInt() >= 2; }, 20000);
    ASSERT_TRUE(raced) << form->MemoDebugOutput->toPlainText().toStdString();
    const double lap = form->ledt1Time->text().toDouble();
    EXPECT_GT(lap, 1.8);
    EXPECT_LT(lap, 2.2);
    EXPECT_NE(form->ledt1TimeBest->text(), "9.999");
    EXPECT_TRUE(form->lblFastestLap->text().startsWith("Schnellste Rundenzeit: "));
    EXPECT_TRUE(form->MemoDebugOutput->toPlainText().contains(" Auto: 1 Zeit: "));

    // The unit saw the polls of the poll timer, in order, never bunched and
    // never stalled: the period's own figure is bench_poll_period's.
    const std::vector<double> times = pollTimes();
    ASSERT_GE(times.size(), 10u);
    std::vector<double> periods;
    for (std::size_t i = 1; i < times.size(); ++i)
        periods.push_back(times[i] - times[i - 1]);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
    EXPECT_GE(periods[periods.size() / 2], 300.0) << "polls faster than the timer's 400 ms";
    EXPECT_LE(periods[periods.size() / 2], 1000.0) << "polls far slower than the timer's 400 ms";

    form->ButtonConnectSerPort->click();
    EXPECT_FALSE(form->isConnected());
}

} // namespace

OVALIS_QT_TEST_MAIN
