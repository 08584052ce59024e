// Race timing in the real window: passages arrive as telegrams on a
// pseudo-terminal, each tick reads them, and the front panel shows lap time,
// best lap, lap count and the fastest driver.
#include "sim/wire.h"
#include "support/EventLoop.h"
#include "support/FormFixture.h"
#include "support/PseudoTerminal.h"
#include "support/WaitUntil.h"
#include "window/widgets/LabeledEdit.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QThread>
#include <QTimer>

#include <climits>

namespace {

class FormTiming : public TrackFormFixture {
protected:
    using LinkedFormFixture::connect;
    void connect() { connect(onTrack()); }
};

struct Shown {
    const char* time;
    const char* best;
    const char* laps;
};

TEST_F(FormTiming, LapEvaluationThroughARace) {
    connect();
    struct Step {
        unsigned car;
        std::int32_t time;
        Shown car1;
        Shown car2;
        const char* fastest;
        const char* driver;
        const char* renameCar2 = nullptr; // typed just before the passage
    };
    const Step race[] = {
        {1,
         123456,
         {"123.456", "9.999", "0"},
         {"", "9999", ""},
         "Schnellste Runde...",
         "...noch niemand..."},
        {1,
         131456,
         {"8", "9.999", "1"},
         {"", "9999", ""},
         "Schnellste Runde...",
         "...noch niemand..."},
        {1,
         138956,
         {"7.5", "7.5", "2"},
         {"", "9999", ""},
         "Schnellste Rundenzeit: 7.5",
         "von Name_Car_1"},
        // A longer lap keeps the best one.
        {1,
         148955,
         {"9.999", "7.5", "3"},
         {"", "9999", ""},
         "Schnellste Rundenzeit: 7.5",
         "von Name_Car_1"},
        {2,
         1000,
         {"9.999", "7.5", "3"},
         {"1", "9.999", "0"},
         "Schnellste Rundenzeit: 7.5",
         "von Name_Car_1"},
        {2,
         9000,
         {"9.999", "7.5", "3"},
         {"8", "9.999", "1"},
         "Schnellste Rundenzeit: 7.5",
         "von Name_Car_1"},
        // Equal best laps keep the holder.
        {2,
         16500,
         {"9.999", "7.5", "3"},
         {"7.5", "7.5", "2"},
         "Schnellste Rundenzeit: 7.5",
         "von Name_Car_1",
         "Zoe"},
        {2, 23500, {"9.999", "7.5", "3"}, {"7", "7", "3"}, "Schnellste Rundenzeit: 7", "von Zoe"},
        // Car 5 changes no field but the labels are evaluated again.
        {5,
         5000,
         {"9.999", "7.5", "3"},
         {"7", "7", "3"},
         "Schnellste Rundenzeit: 7",
         "von Zoey",
         "Zoey"},
        // A timestamp below the previous one (the unit was switched off and
        // on, or another unit answers): no lap; the next one is timed from it.
        {1, 148455, {"9.999", "7.5", "3"}, {"7", "7", "3"}, "Schnellste Rundenzeit: 7", "von Zoey"},
        // The same telegram read twice: a lap of 0, no lap either.
        {1, 148455, {"9.999", "7.5", "3"}, {"7", "7", "3"}, "Schnellste Rundenzeit: 7", "von Zoey"},
        {1, 156455, {"8", "7.5", "4"}, {"7", "7", "3"}, "Schnellste Rundenzeit: 7", "von Zoey"},
        // The control unit's clock wraps around in 32 bits: a normal lap.
        {2,
         2147483000,
         {"8", "7.5", "4"},
         {"2147459.5", "7", "4"},
         "Schnellste Rundenzeit: 7",
         "von Zoey"},
        {2,
         -2147483000,
         {"8", "7.5", "4"},
         {"1.296", "1.296", "5"},
         "Schnellste Rundenzeit: 1.296",
         "von Zoey"},
    };
    for (const Step& step : race) {
        SCOPED_TRACE(::testing::Message() << "car " << step.car << " at " << step.time);
        if (step.renameCar2)
            form->ledt2DriverName->setText(QString::fromUtf8(step.renameCar2));
        pass(step.car, step.time);
        EXPECT_EQ(form->ledt1Time->text(), step.car1.time);
        EXPECT_EQ(form->ledt1TimeBest->text(), step.car1.best);
        EXPECT_EQ(form->ledt1Laps->text(), step.car1.laps);
        EXPECT_EQ(form->ledt2Time->text(), step.car2.time);
        EXPECT_EQ(form->ledt2TimeBest->text(), step.car2.best);
        EXPECT_EQ(form->ledt2Laps->text(), step.car2.laps);
        EXPECT_EQ(form->lblFastestLap->text(), step.fastest);
        EXPECT_EQ(form->lblFastestLapDriver->text(), step.driver);
        EXPECT_EQ(form->lblFastestLapDriver->size(), form->lblFastestLapDriver->sizeHint());
    }
    EXPECT_EQ(form->cars()[5].LapCount, 0);
    EXPECT_EQ(form->cars()[5].PassTime, 5000);
}

TEST_F(FormTiming, OnALongTrackTheFirstCountingLapIsTheBestWhateverItsLength) {
    connect();
    for (std::int32_t time : {5000, 20000, 35500})
        pass(1, time);
    EXPECT_EQ(form->ledt1TimeBest->text(), "15.5");
    EXPECT_EQ(form->lblFastestLap->text(), "Schnellste Rundenzeit: 15.5");
    EXPECT_EQ(form->lblFastestLapDriver->text(), "von Name_Car_1");
    for (std::int32_t time : {1000, 10999, 20998}) // 9999 ms laps
        pass(2, time);
    EXPECT_EQ(form->ledt2TimeBest->text(), "9.999");
    EXPECT_EQ(form->lblFastestLap->text(), "Schnellste Rundenzeit: 9.999");
    EXPECT_EQ(form->lblFastestLapDriver->text(), "von Name_Car_2");
}

TEST_F(FormTiming, SecondsUseTheUsersDecimalSeparator) {
    FormEnvironment env = onTrack();
    env.decimalSeparator = ",";
    connect(std::move(env));
    for (std::int32_t time : {83456, 91556, 98556})
        pass(1, time);
    EXPECT_EQ(form->ledt1Time->text(), "7");
    EXPECT_EQ(form->ledt1TimeBest->text(), "7");
    pass(2, 1500);
    EXPECT_EQ(form->ledt2Time->text(), "1,5");
    EXPECT_EQ(form->ledt2TimeBest->text(), "9,999");
}

TEST_F(FormTiming, EachTickLogsWhatCameAndRecordsOnlyTelegramsOfTableCars) {
    connect();
    form->MemoDebugOutput->clear();
    const QByteArray worked = "?100102>0406$";
    tickWith(worked);
    EXPECT_EQ(linesOf(form->MemoRawData).mid(2), QStringList({"\"?", worked}));
    EXPECT_EQ(form->MemoDebugOutput->toPlainText(), "?100102>0406$ Auto: 1 Zeit: 123456");
    EXPECT_EQ(form->cars()[1].PassTime, 123456);
    EXPECT_EQ(form->cars()[1].LapCount, 0);

    std::string badSum = sim::EncodePassage({1, 200000});
    badSum[11] = static_cast<char>(badSum[11] ^ 0x01);
    const QByteArray dropped[] = {
        worked + worked, // two telegrams read at once are both lost
        QByteArray::fromStdString(badSum),
        QByteArray::fromStdString(sim::EncodeStatus({})),
        QByteArray::fromStdString(sim::EncodeStatus({}, sim::LongStatusLength)),
        "=$",
        telegramFor(0, 1000),
        telegramFor(9, 1000),
        telegramFor(15, 1000),
        worked.left(11),
    };
    for (const QByteArray& reply : dropped) {
        SCOPED_TRACE(reply.toStdString());
        form->MemoRawData->clear();
        tickWith(reply);
        EXPECT_EQ(linesOf(form->MemoRawData), QStringList({"\"?", QString::fromLatin1(reply)}));
        EXPECT_EQ(linesOf(form->MemoDebugOutput).size(), 1) << "no status line";
        EXPECT_EQ(form->cars()[1].PassTime, 123456);
        EXPECT_EQ(form->cars()[1].LapCount, 0);
    }
    form->MemoRawData->clear();
    tickWith({});
    EXPECT_EQ(form->MemoRawData->toPlainText(), "\"?") << "nothing waiting: only the poll";
}

// The unit answers a poll about 10 ms after it, so each reply is read by the
// tick after its poll. A tick held up between its poll and its read (a
// loaded machine) finds its own reply there too, behind the one before: it
// takes the one that came before its poll, and the next tick its own, so
// that neither passage is lost.
TEST_F(FormTiming, AReplyThatOvertakesTheReadOfItsTickWaitsForTheNextTick) {
    BlockSerial* port = nullptr;
    FormEnvironment env = onTrack();
    env.makePort = [&port](const PortNames& names) {
        std::unique_ptr<BlockSerial> made = makeTestPort(names);
        port = made.get(); // the link's port is made last
        return made;
    };
    connect(std::move(env));
    const QByteArray before = telegramFor(4, 217469);
    const QByteArray overtaking = telegramFor(1, 217654);
    ASSERT_TRUE(track.write(before));
    ASSERT_TRUE(waitUntil([&] { return port->WaitingData() == before.size(); }))
        << "the reply to the last poll waits";
    // The unit answers the tick's poll as soon as the poll is on the line,
    // before the tick reads: the raw pane's line of the poll is that moment.
    bool answered = false;
    QObject::connect(
        form->MemoRawData->document(), &QTextDocument::contentsChanged, form.get(), [&] {
            if (answered || linesOf(form->MemoRawData).constLast() != "\"?")
                return;
            answered = track.write(overtaking) && waitUntil([&] {
                           return port->WaitingData() == before.size() + overtaking.size();
                       });
        });
    form->Timer1Timer();
    ASSERT_TRUE(answered) << "the overtaking reply was there before the tick read";
    EXPECT_EQ(track.read(2), "\"?");
    EXPECT_EQ(form->cars()[4].PassTime, 217469) << "the reply that came before the poll";
    EXPECT_EQ(form->cars()[4].LapCount, 0);
    EXPECT_EQ(form->cars()[1].LapCount, -1) << "the tick's own reply is not yet read";

    form->Timer1Timer();
    EXPECT_EQ(track.read(2), "\"?");
    EXPECT_EQ(form->cars()[1].PassTime, 217654) << "the next tick reads it";
    EXPECT_EQ(form->cars()[1].LapCount, 0);
    const QStringList log = linesOf(form->MemoDebugOutput);
    EXPECT_EQ(log.filter(QStringLiteral(" Auto: 4 Zeit: 217469")).size(), 1);
    EXPECT_EQ(log.filter(QStringLiteral(" Auto: 1 Zeit: 217654")).size(), 1);
}

TEST_F(FormTiming, ResetClearsEverythingOnlyWhileConnected) {
    form = std::make_unique<TForm1>(onTrack());
    form->MemoRawData->setPlainText(QStringLiteral("typed"));
    form->btnLapResetClick();
    EXPECT_EQ(form->MemoRawData->toPlainText(), "typed") << "not connected: nothing";
    EXPECT_EQ(form->ledt1TimeBest->text(), "9999");
    EXPECT_EQ(form->lblFastestLap->text(), "Schnellste Runde");
    EXPECT_EQ(form->cars()[1].BestLap, 0) << "the table is untouched until the first reset";
    EXPECT_FALSE(form->Timer1->isActive());

    form.reset();
    connect();
    for (std::int32_t time : {1000, 9000, 16000})
        pass(1, time);
    form->Timer1->start();          // running, as the connect left it,
    form->ButtonSendDebug->click(); // and stopped by hand
    ASSERT_FALSE(form->Timer1->isActive());
    form->ledt1DriverName->setText(QStringLiteral("Kept"));
    form->MemoDebugOutput->setPlainText(QStringLiteral("kept too"));
    form->btnLapReset->click();
    EXPECT_EQ(track.read(4), "\"=1$");
    EXPECT_EQ(linesOf(form->MemoRawData), QStringList({"\"=", "1$"}));
    EXPECT_TRUE(form->Timer1->isActive()) << "the reset restarts the poll timer";
    form->Timer1->stop(); // ticks are driven by hand
    for (LabeledEdit* edit : {form->ledt1Time, form->ledt1Laps, form->ledt2Time, form->ledt2Laps})
        EXPECT_EQ(edit->text(), "");
    EXPECT_EQ(form->ledt1TimeBest->text(), "9999");
    EXPECT_EQ(form->ledt2TimeBest->text(), "9999");
    EXPECT_EQ(form->lblFastestLap->text(), "Schnellste Runde...");
    EXPECT_EQ(form->lblFastestLapDriver->text(), "...noch niemand...");
    EXPECT_EQ(form->ledt1DriverName->text(), "Kept");
    EXPECT_EQ(form->MemoDebugOutput->toPlainText(), "kept too");
    for (int car = timing::FirstCar; car <= timing::LastCar; ++car) {
        EXPECT_EQ(form->cars()[car].LapCount, -1);
        EXPECT_EQ(form->cars()[car].BestLap, 9999);
        EXPECT_EQ(form->cars()[car].PassTime, 0);
        EXPECT_EQ(form->cars()[car].PrevPassTime, 0);
    }
}

// The suites tick by hand: after the fixture's connect and reset no real
// tick runs, however long the event loop does, and none takes a poll or a
// reply the test waits for.
TEST_F(FormTiming, OnlyTheTestTicks) {
    connect();
    runEventLoop(1000);
    EXPECT_EQ(track.drain(), "") << "a poll of the timer after the connect";
    reset();
    runEventLoop(1000);
    EXPECT_EQ(track.drain(), "") << "a poll of the timer after the reset";
    pass(1, 1000);
    EXPECT_EQ(track.drain(), "") << "one poll a tick";
}

TEST_F(FormTiming, TimerButtonTogglesPollingAndNothingElse) {
    connect(); // the connect started the polls, and the fixture stopped them
    form->Timer1->start();
    form->ButtonSendDebug->click();
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_TRUE(form->isConnected());
    EXPECT_EQ(form->Timer1->interval(), 400);
    form->ButtonSendDebug->click();
    EXPECT_TRUE(form->Timer1->isActive());
}

// The two reset writes go out at least 40 ms apart. Timed where the pause is
// made, with the window's real blocking wait: the first write is on the line
// when the pause begins, the pause lasts 40 ms, and the second write is not
// on the line when it ends. (Timed at the receiving end instead, a late
// wake-up of the reader shrinks the gap it sees.)
TEST_F(FormTiming, ResetWritesGoOutFortyMillisecondsApart) {
    FormEnvironment env = onTrack();
    QByteArray beforePause;
    QByteArray afterPause;
    qint64 pauseNs = -1;
    env.wait = [&](int ms) {
        waits.push_back(ms);
        if (ms != 40)
            return; // the connect's own waits are not timed here
        beforePause = track.read(2);
        QElapsedTimer clock;
        clock.start();
        blockingWait(ms);
        pauseNs = clock.nsecsElapsed();
        // Anything written before the pause has long crossed the line by now.
        pollfd waiting{track.master(), POLLIN, 0};
        if (::poll(&waiting, 1, 0) == 1)
            afterPause = track.read(4, std::chrono::milliseconds(1));
    };
    form = std::make_unique<TForm1>(std::move(env));
    form->setListBoxItemIndex(0);
    form->ButtonConnectSerPort->click(); // runs the reset once
    ASSERT_TRUE(form->isConnected());
    EXPECT_EQ(beforePause, "\"=") << "the first write goes out before the pause";
    EXPECT_GE(pauseNs, 40'000'000);
    EXPECT_EQ(afterPause, "") << "the second write waits for the end of the pause";
    EXPECT_EQ(track.read(2), "1$");
    EXPECT_EQ(waits, std::vector<int>({500, 500, 1000, 40, 1000}));
}

} // namespace

OVALIS_QT_TEST_MAIN
