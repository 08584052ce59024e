// Replies the timing can never read, as the racer hears of them: a unit that
// answers each poll with two telegrams, or one that floods telegrams nobody
// asked for, loses every passage, so the status log says so once and the
// standings page's banner shows it while it lasts. The ticks are the test's,
// the far end of the pseudo-terminal plays the unit; the same in real time
// against the simulator.
#include "support/FormFixture.h"
#include "support/FreePort.h"
#include "support/LiveState.h"
#include "support/SimulatedUnit.h"
#include "window/widgets/LabeledEdit.h"
#include "window/widgets/LogPane.h"
#include "window/widgets/SimpleStatusBar.h"

#include "sim/wire.h"

#include <QTest>

namespace {

const QString Unreadable = QStringLiteral(
    "COM1 sendet unlesbare Antworten – mehrere Telegramme je Abfrage? Ein anderes Gerät?");
const QString ReadableAgain = QStringLiteral("COM1 sendet wieder lesbare Antworten");
const QString Banner = QStringLiteral("Unlesbare Antworten von COM1");

QByteArray status() {
    return QByteArray::fromStdString(sim::EncodeStatus({}));
}

// The status log's lines since the connect.
QStringList linesOf(const TForm1& form) {
    QStringList found = linesOf(form.MemoDebugOutput);
    found.removeAll(QString());
    return found;
}

class FormUnreadableReplies : public TrackFormFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TrackFormFixture::SetUp());
        const quint16 port = listenOnAFreePort([&](quint16 free) {
            FormEnvironment env = onTrack();
            env.scoreboard = {free, "127.0.0.1", ""};
            form = std::make_unique<TForm1>(std::move(env));
            return linesOf(*form).contains(
                QStringLiteral("Anzeigetafel: http://127.0.0.1:%1/").arg(free));
        });
        ASSERT_NE(port, 0) << "no free port for the page";
        ASSERT_NO_FATAL_FAILURE(connectForm());
        ASSERT_TRUE(page.open(port)) << "waited 5 s for the page's first state";
        form->MemoDebugOutput->clear();
    }

    QStringList lines() const { return linesOf(*form); }

    // Waits up to 5 s for the page's banner to say text.
    ::testing::AssertionResult banner(const QString& text) {
        if (page.waitFor([&](const QJsonObject& s) { return s[QStringLiteral("banner")] == text; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "waited 5 s for the banner \"" << text.toStdString() << "\", it says \""
               << page.latest()[QStringLiteral("banner")].toString().toStdString() << '"';
    }

    // Ticks whose replies are made by `reply(n)` for the n-th of them.
    template <typename Reply> void ticks(int count, Reply&& reply) {
        for (int n = 0; n < count; ++n)
            ASSERT_NO_FATAL_FAILURE(tickWith(reply(n)));
    }

    // Every tick answered with two passages at once, of cars 1 and 2.
    void doubledTicks(int count) {
        ticks(count, [&](int) {
            time_ += 100;
            return telegramFor(1, time_) + telegramFor(2, time_ + 50);
        });
    }

    LiveState page;
    std::int32_t time_ = 1000;
};

TEST_F(FormUnreadableReplies, AUnitThatAnswersEachPollTwiceIsSaidOnce) {
    const int limit = timing::TimingWatch::UnreadableAfter;
    ASSERT_NO_FATAL_FAILURE(doubledTicks(limit - 1));
    EXPECT_EQ(lines(), QStringList()) << "nine are no news";
    EXPECT_TRUE(banner(QString()));
    ASSERT_NO_FATAL_FAILURE(doubledTicks(1));
    EXPECT_EQ(lines(), QStringList({Unreadable})) << "the tenth";
    EXPECT_TRUE(banner(Banner));
    ASSERT_NO_FATAL_FAILURE(doubledTicks(3 * limit));
    EXPECT_EQ(lines(), QStringList({Unreadable})) << "once, however long it lasts";
    EXPECT_EQ(form->StatusBar1->SimpleText(), "verbunden mit COM1") << "the link is up";
    EXPECT_EQ(form->ledt1Laps->text(), "") << "no passage was read";

    // The unit answers one thing a poll again: said, and the banner goes.
    ASSERT_NO_FATAL_FAILURE(tickWith(status()));
    EXPECT_EQ(lines(), QStringList({Unreadable, ReadableAgain}));
    EXPECT_TRUE(banner(QString()));
    ASSERT_NO_FATAL_FAILURE(pass(1, 60000));
    ASSERT_NO_FATAL_FAILURE(pass(1, 67000));
    EXPECT_EQ(lines().mid(2), QStringList({telegramFor(1, 60000) + " Auto: 1 Zeit: 60000",
                                           telegramFor(1, 67000) + " Auto: 1 Zeit: 67000"}))
        << "passages are read again, and nothing more is said";
    EXPECT_EQ(form->ledt1Time->text(), "7") << "a lap of 7 s";

    // A new run is said again, from its own count.
    ASSERT_NO_FATAL_FAILURE(doubledTicks(limit - 1));
    EXPECT_EQ(lines().count(Unreadable), 1) << "the count started over";
    ASSERT_NO_FATAL_FAILURE(doubledTicks(1));
    EXPECT_EQ(lines().count(Unreadable), 2);
}

TEST_F(FormUnreadableReplies, AFloodOfUnaskedTelegramsIsSaidOnce) {
    // 200 telegrams a second: 80 between two polls.
    const auto flood = [&](int) {
        QByteArray bytes;
        for (int n = 0; n < 80; ++n)
            bytes += telegramFor(1, time_ += 5);
        return bytes;
    };
    ASSERT_NO_FATAL_FAILURE(ticks(timing::TimingWatch::UnreadableAfter, flood));
    EXPECT_EQ(lines(), QStringList({Unreadable}));
    EXPECT_TRUE(banner(Banner));
    ASSERT_NO_FATAL_FAILURE(ticks(20, flood));
    EXPECT_EQ(lines(), QStringList({Unreadable}));

    // The flood stops; the next passage is read, and says it.
    ASSERT_NO_FATAL_FAILURE(pass(2, 90000));
    EXPECT_EQ(lines().first(2), QStringList({Unreadable, ReadableAgain}));
    EXPECT_EQ(lines().size(), 3) << "and its passage line: " << lines().join('|').toStdString();
    EXPECT_TRUE(banner(QString()));
}

// What a sound line gives now and then is no news: a telegram cut across
// two reads, a wrong checksum, the reset's acknowledgement, the status.
TEST_F(FormUnreadableReplies, ASoundLineSaysNothing) {
    const QByteArray lap = telegramFor(1, 5000);
    const QByteArray bad = QByteArray::fromStdString(sim::EncodePassage({1, 6000, 1, true}));
    for (int round = 0; round < 2 * timing::TimingWatch::UnreadableAfter; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(tickWith(status()));
        ASSERT_NO_FATAL_FAILURE(tickWith(lap.left(6)));
        ASSERT_NO_FATAL_FAILURE(tickWith(lap.mid(6)));
        ASSERT_NO_FATAL_FAILURE(tickWith(bad));
        ASSERT_NO_FATAL_FAILURE(tickWith({}));
    }
    ASSERT_NO_FATAL_FAILURE(reset());
    ASSERT_NO_FATAL_FAILURE(tickWith(QByteArray(sim::ResetAck.data(), 2)));
    EXPECT_EQ(lines(), QStringList());
    EXPECT_TRUE(banner(QString()));
}

// The same in real time: the window's own poll timer against the simulated
// unit, first answering each poll twice, then flooding.
class SimulatedUnreadableReplies : public FormFixture {
protected:
    void TearDown() override {
        form.reset();
        simulator.stop();
    }

    // Starts the unit on the script and connects to it as COM9.
    void connectTo(const std::string& script) {
        const QString link = dir.filePath(QStringLiteral("track"));
        const QString path = dir.filePath(QStringLiteral("unit.script"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(script));
        file.close();
        ASSERT_TRUE(
            simulator.start(link, {"--script", path, "--cars", "1:1500:100", "--exit-after", "60"}))
            << "the simulator did not start";
        FormEnvironment env = environment({{"COM9", link.toStdString()}});
        env.wait = blockingWait;
        form = std::make_unique<TForm1>(std::move(env));
        form->setListBoxItemIndex(0);
        form->ButtonConnectSerPort->click();
        ASSERT_TRUE(form->isConnected());
    }

    // Waits up to `ms` for the status log to hold the line; says which it has.
    ::testing::AssertionResult said(const QString& line, int ms) {
        if (QTest::qWaitFor([&] { return linesOf(*form).contains(line); }, ms))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "waited " << ms << " ms for \"" << line.toStdString() << "\"; the log says "
               << linesOf(*form).join(" | ").toStdString();
    }

    SimulatedUnit simulator{QStringLiteral(OVALIS_SIM_PATH)};
};

const QString Com9Unreadable = QStringLiteral(
    "COM9 sendet unlesbare Antworten – mehrere Telegramme je Abfrage? Ein anderes Gerät?");
const QString Com9Readable = QStringLiteral("COM9 sendet wieder lesbare Antworten");

TEST_F(SimulatedUnreadableReplies, AUnitAnsweringTwiceThenOnce) {
    // Twice for 25 polls (10 s at 400 ms), what the unit has each time.
    ASSERT_NO_FATAL_FAILURE(connectTo("poll 1-25: auto + auto\n"));
    EXPECT_TRUE(said(Com9Unreadable, 15000));
    EXPECT_EQ(form->ledt1Laps->text(), "") << "nothing could be read";
    EXPECT_TRUE(said(Com9Readable, 20000));
    EXPECT_EQ(linesOf(*form).count(Com9Unreadable), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->ledt1Laps->text().toInt() >= 2; }, 15000))
        << "waited 15 s for laps read again";
}

TEST_F(SimulatedUnreadableReplies, AFloodThenTheUnitAlone) {
    ASSERT_NO_FATAL_FAILURE(connectTo("at 500: flood 200 8000\n"));
    EXPECT_TRUE(said(Com9Unreadable, 15000));
    EXPECT_TRUE(said(Com9Readable, 25000));
    EXPECT_EQ(linesOf(*form).count(Com9Unreadable), 1);
}

} // namespace

OVALIS_QT_TEST_MAIN
