// The window and its standings page: switched on only by a port, and a port
// that cannot be opened costs one status line and nothing else.
#include "scoreboard/ScoreboardSetup.h"
#include "scoreboard/server/ScoreboardServer.h"
#include "support/FormFixture.h"
#include "support/FreePort.h"
#include "support/PseudoTerminal.h"
#include "window/widgets/LabeledEdit.h"
#include "window/widgets/LogPane.h"
#include "window/widgets/SimpleStatusBar.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

#include <map>
#include <optional>

namespace {

class ScoreboardWindow : public TrackFormFixture {
protected:
    QStringList scoreboardLines() const {
        QStringList lines;
        for (const QString& line : form->MemoDebugOutput->toPlainText().split('\n'))
            if (line.startsWith(QStringLiteral("Anzeigetafel")))
                lines.append(line);
        return lines;
    }
    // A window whose page is on at a port nothing else listens on; the port.
    quint16 createFormOnAFreePort(FormEnvironment env) {
        return listenOnAFreePort([&](quint16 port) {
            env.scoreboard = {port, "127.0.0.1", ""};
            form = std::make_unique<TForm1>(env);
            return scoreboardLines() ==
                   QStringList{QStringLiteral("Anzeigetafel: http://127.0.0.1:%1/").arg(port)};
        });
    }

    // The window's environment as the program makes it from a session file
    // of that content, with the fixture's waits, port and session file.
    FormEnvironment environmentFrom(const std::string& ini, PortNames::Overrides mapped = {}) {
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(ini));
        file.close();
        const FormEnvironment fixture = environment(std::move(mapped));
        FormEnvironment env =
            FormEnvironment::fromSystem(session::readStartupSettings(path.toStdString()));
        env.portNames = fixture.portNames;
        env.wait = fixture.wait;
        env.makePort = fixture.makePort;
        env.iniFileName = fixture.iniFileName;
        env.sessionFile.reset();
        return env;
    }

    static bool listens(quint16 port) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        return probe.waitForConnected(1000);
    }
};

TEST_F(ScoreboardWindow, StatusLinesAtStartUp) {
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost));
    struct Case {
        const char* what;
        session::ScoreboardSettings settings;
        QStringList lines;
    };
    const Case cases[] = {
        {"no port: nothing listens, nothing said", {}, {}},
        {"a port in use",
         {taken.serverPort(), "127.0.0.1", ""},
         {QStringLiteral("Anzeigetafel: Port %1 ist schon belegt").arg(taken.serverPort())}},
        {"a port the settings could not use",
         {0, "127.0.0.1", "Port=abc ist keine Zahl"},
         {QStringLiteral("Anzeigetafel: Port=abc ist keine Zahl")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FormEnvironment env = environment();
        env.scoreboard = c.settings;
        form = std::make_unique<TForm1>(std::move(env));
        EXPECT_EQ(scoreboardLines(), c.lines);
        form.reset();
    }
}

// What a listen gave, in the status log's words: the transport says what
// happened, the window says it.
TEST(ScoreboardLines, SayWhatTheListenGave) {
    using scoreboard::Listening;
    struct Case {
        const char* what;
        Listening listening;
        QString address;
        int port;
        QStringList lines;
    };
    const Case cases[] = {
        {"one line per page",
         {{"http://192.0.2.1:8132/", "http://192.0.2.2:8132/"}, Listening::Refusal::None, {}},
         "0.0.0.0",
         8132,
         {"Anzeigetafel: http://192.0.2.1:8132/", "Anzeigetafel: http://192.0.2.2:8132/"}},
        {"not an address",
         {{}, Listening::Refusal::InvalidAddress, {}},
         "tracklaptop",
         8132,
         {"Anzeigetafel: ungültige Adresse tracklaptop"}},
        {"a port beyond the range",
         {{}, Listening::Refusal::InvalidPort, {}},
         "127.0.0.1",
         65536,
         {"Anzeigetafel: ungültiger Port 65536"}},
        {"a port in use",
         {{}, Listening::Refusal::PortInUse, {}},
         "127.0.0.1",
         8132,
         {"Anzeigetafel: Port 8132 ist schon belegt"}},
        {"a port the user may not open",
         {{}, Listening::Refusal::NoPermission, {}},
         "0.0.0.0",
         80,
         {"Anzeigetafel: keine Berechtigung für Port 80"}},
        {"an address of another machine",
         {{}, Listening::Refusal::AddressNotHere, {}},
         "192.0.2.7",
         8132,
         {"Anzeigetafel: Adresse 192.0.2.7 gibt es auf diesem Rechner nicht"}},
        {"the system's own reason",
         {{}, Listening::Refusal::Other, "Unbekannter Fehler"},
         "127.0.0.1",
         8132,
         {"Anzeigetafel: Unbekannter Fehler"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scoreboard::listenLines(c.listening, c.address, c.port), c.lines) << c.what;
}

// What the start-up read could not use reaches the status log, one line
// each, before the page's own line.
TEST_F(ScoreboardWindow, UnusableSettingsAreStatusLines) {
    form = std::make_unique<TForm1>(
        environmentFrom("[Speech]\r\nRate=2\r\n[Scoreboard]\r\nAddress=224.0.0.1\r\nPort=" +
                        std::string(100000, '9') + "\r\n"));
    const QStringList lines = linesOf(form->MemoDebugOutput);
    const QStringList expected = {
        QStringLiteral("Anzeigetafel: Address=224.0.0.1 ist eine Gruppenadresse (Multicast), es "
                       "gilt 127.0.0.1"),
        QStringLiteral("Sprachausgabe: Rate=2 ist keine Zahl von -1.0 bis 1.0 (mit Punkt), es "
                       "gilt die des Sprachmoduls"),
        QStringLiteral("Anzeigetafel: Port=") + QString(40, QLatin1Char('9')) +
            QStringLiteral("… ist keine Portnummer (1 bis 65535)")};
    const qsizetype first = lines.indexOf(expected[0]);
    ASSERT_GE(first, 0) << lines.join('\n').left(2000).toStdString();
    EXPECT_EQ(lines.mid(first, 3), expected);
    for (const QString& line : lines)
        EXPECT_LT(line.size(), 200);
}

// Before the first reset the car table holds zeros, not passages: the page
// shows no car until the connect's reset.
TEST_F(ScoreboardWindow, BeforeTheFirstResetThePageShowsNoCar) {
    const quint16 port = createFormOnAFreePort(environment());
    ASSERT_NE(port, 0);
    QWebSocket client;
    QJsonObject state;
    QObject::connect(&client, &QWebSocket::textMessageReceived, [&](const QString& text) {
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        if (message.contains(QStringLiteral("rows")))
            state = message;
    });
    client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/live").arg(port)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isEmpty(); }, 5000))
        << "waited 5 s for the page's first state";
    EXPECT_EQ(state[QStringLiteral("rows")].toArray(), QJsonArray());
    EXPECT_FALSE(state.contains(QStringLiteral("fastest")));
    EXPECT_EQ(state[QStringLiteral("lapTimes")].toObject(), QJsonObject());
    EXPECT_EQ(state[QStringLiteral("link")].toString(), "Nicht verbunden. Prüfe Setup...");
}

TEST_F(ScoreboardWindow, AFreePortIsListenedOnAndNamedAtStartUp) {
    const quint16 port = createFormOnAFreePort(environment());
    ASSERT_NE(port, 0) << scoreboardLines().join('\n').toStdString();
    EXPECT_TRUE(listens(port));
    form.reset();
    EXPECT_FALSE(listens(port)) << "closed with the window";
}

// The window on a pseudo-terminal with its page on, and one live client that
// keeps the latest state it was sent.
class ScoreboardWindowLive : public ScoreboardWindow {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ScoreboardWindow::SetUp());
        const quint16 port = createFormOnAFreePort(liveEnvironment());
        ASSERT_NE(port, 0);
        ASSERT_NO_FATAL_FAILURE(connectForm());
        QObject::connect(&client, &QWebSocket::textMessageReceived, [this](const QString& text) {
            const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
            if (message.contains(QStringLiteral("rows")))
                state = message;
        });
        client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/live").arg(port)));
        ASSERT_TRUE(QTest::qWaitFor([this] { return !state.isEmpty(); }, 5000));
    }

    virtual FormEnvironment liveEnvironment() { return onTrack(); }

    // The state the page has once the window's latest change reached it.
    QJsonObject pushed() {
        const qint64 before = state.value(QStringLiteral("version")).toInteger();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return state.value(QStringLiteral("version")).toInteger() > before; }, 5000));
        return state;
    }

    // The chart's lines: car number to its lap times in ms.
    static std::map<int, std::vector<int>> lapTimesOf(const QJsonObject& state) {
        std::map<int, std::vector<int>> laps;
        const QJsonObject byCar = state.value(QStringLiteral("lapTimes")).toObject();
        for (auto car = byCar.begin(); car != byCar.end(); ++car) {
            std::vector<int>& times = laps[car.key().toInt()];
            for (const QJsonValue lap : car.value().toArray())
                times.push_back(lap.toInt());
        }
        return laps;
    }

    QWebSocket client;
    QJsonObject state;
};

// The state document as the page gets it, step by step through a race: each
// car named (a blank name as "Auto N"), a best lap only once the car has
// one, the fastest mark on the fastest car's row alone, and the race's
// fastest lap with its driver.
TEST_F(ScoreboardWindowLive, TheStateNamesEachCarAndMarksOnlyTheFastestLap) {
    struct Row {
        QString driver;
        QString best; // empty: none yet
        bool fastest = false;
        bool operator==(const Row&) const = default;
    };
    struct Fastest {
        int car;
        QString driver;
        QString time;
        bool operator==(const Fastest&) const = default;
    };
    struct Step {
        const char* what;
        unsigned car;
        std::int32_t time;
        std::map<int, Row> rows;
        std::optional<Fastest> fastest;
    };
    form->ledt2DriverName->setText(QStringLiteral("   "));
    const Step race[] = {
        {"the first passage: no lap, no best", 1, 1000, {{1, {"Name_Car_1", ""}}}, {}},
        {"the first lap is no best lap", 1, 8000, {{1, {"Name_Car_1", ""}}}, {}},
        {"a blank name is Auto N", 2, 2000, {{1, {"Name_Car_1", ""}}, {2, {"Auto 2", ""}}}, {}},
        {"car 1's first best lap is the fastest",
         1,
         14500,
         {{1, {"Name_Car_1", "6.500", true}}, {2, {"Auto 2", ""}}},
         Fastest{1, "Name_Car_1", "6.500"}},
        {"car 2's first lap",
         2,
         9000,
         {{1, {"Name_Car_1", "6.500", true}}, {2, {"Auto 2", ""}}},
         Fastest{1, "Name_Car_1", "6.500"}},
        {"car 2 takes the fastest lap",
         2,
         15000,
         {{1, {"Name_Car_1", "6.500"}}, {2, {"Auto 2", "6.000", true}}},
         Fastest{2, "Auto 2", "6.000"}},
        {"a car without a name in the file",
         3,
         3000,
         {{1, {"Name_Car_1", "6.500"}}, {2, {"Auto 2", "6.000", true}}, {3, {"Auto 3", ""}}},
         Fastest{2, "Auto 2", "6.000"}},
        {"a slower best lap keeps the mark where it is",
         1,
         20600,
         {{1, {"Name_Car_1", "6.100"}}, {2, {"Auto 2", "6.000", true}}, {3, {"Auto 3", ""}}},
         Fastest{2, "Auto 2", "6.000"}},
    };
    for (const Step& step : race) {
        SCOPED_TRACE(step.what);
        pass(step.car, step.time);
        const QJsonObject state = pushed();
        std::map<int, Row> rows;
        for (const QJsonValue row : state[QStringLiteral("rows")].toArray())
            rows[row[QStringLiteral("car")].toInt()] = {row[QStringLiteral("driver")].toString(),
                                                        row[QStringLiteral("best")].toString(),
                                                        row[QStringLiteral("fastest")].toBool()};
        EXPECT_EQ(rows, step.rows);
        std::optional<Fastest> fastest;
        if (state.contains(QStringLiteral("fastest"))) {
            const QJsonObject f = state[QStringLiteral("fastest")].toObject();
            fastest =
                Fastest{f[QStringLiteral("car")].toInt(), f[QStringLiteral("driver")].toString(),
                        f[QStringLiteral("time")].toString()};
        }
        EXPECT_EQ(fastest, step.fastest);
    }
}

// A passage at an earlier time of the unit's clock (another unit taken up
// after a pulled cable) makes no lap on the page either: the next lap is
// timed from it, as in the window.
TEST_F(ScoreboardWindowLive, APassageBackInTimeMakesNoLapAndTheNextIsTimedFromIt) {
    pass(1, 50000);
    pass(1, 57000);
    pass(1, 3000); // the clock of another unit
    pass(1, 10500);
    const QJsonObject state = pushed();
    const QJsonArray rows = state[QStringLiteral("rows")].toArray();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][QStringLiteral("laps")].toInt(), 2);
    EXPECT_EQ(rows[0][QStringLiteral("last")].toString(), "7.500");
    EXPECT_EQ(lapTimesOf(state)[1], std::vector<int>({7000, 7500}));
}

// The chart's data: each car's latest laps, the first passage no lap, at
// most fifty of them however long the race, and none after a reset.
TEST_F(ScoreboardWindowLive, PushesEachCarsLatestLapsBoundedAndEmptiedByAReset) {
    using Laps = std::map<int, std::vector<int>>;
    pass(1, 1000);
    const QJsonObject first = pushed();
    EXPECT_TRUE(first.contains(QStringLiteral("lapTimes")));
    EXPECT_EQ(lapTimesOf(first), Laps{}) << "the first passage is no lap";
    pass(2, 1500);
    pass(1, 5000);
    EXPECT_EQ(lapTimesOf(pushed()), (Laps{{1, {4000}}}));

    std::vector<int> laps{4000};
    std::int32_t at = 5000;
    for (int lap = 2; lap <= 60; ++lap) {
        at += 4000 + lap;
        laps.push_back(4000 + lap);
        pass(1, at);
    }
    const std::vector<int> latest(laps.end() - 50, laps.end());
    const QJsonObject long_race = pushed();
    EXPECT_EQ(lapTimesOf(long_race), (Laps{{1, latest}})) << "the latest 50 of 60";
    EXPECT_EQ(long_race[QStringLiteral("rows")][0][QStringLiteral("laps")].toInt(), 60)
        << "the last lap charted is the lap count's";

    ASSERT_NO_FATAL_FAILURE(reset());
    EXPECT_EQ(lapTimesOf(pushed()), Laps{});
    pass(1, at + 3000);
    pass(1, at + 7000);
    EXPECT_EQ(lapTimesOf(pushed()), (Laps{{1, {4000}}})) << "a new race starts a new line";
}

// Times and gaps as the page's columns line them up, with the window's
// separator: three decimals always.
TEST_F(ScoreboardWindowLive, TimesAndGapsHaveThreeFixedDecimals) {
    pass(1, 1000);
    pass(2, 1200);
    pass(1, 8950);  // 7.950
    pass(2, 12790); // 11.590, and 3.840 behind
    const auto waited = [&] {
        return QTest::qWaitFor(
            [&] {
                return state[QStringLiteral("rows")].toArray().size() == 2 &&
                       state[QStringLiteral("rows")][1][QStringLiteral("car")].toInt() == 2 &&
                       state[QStringLiteral("rows")][1][QStringLiteral("laps")].toInt() == 1;
            },
            5000);
    };
    ASSERT_TRUE(waited());
    const QJsonArray rows = state[QStringLiteral("rows")].toArray();
    EXPECT_EQ(rows[0][QStringLiteral("last")].toString(), "7.950");
    EXPECT_EQ(rows[1][QStringLiteral("last")].toString(), "11.590");
    EXPECT_EQ(rows[1][QStringLiteral("gap")].toString(), "+3.840");
    EXPECT_EQ(form->ledt1Time->text(), "7.95") << "the window keeps its own rule";
}

// A passage that makes no lap (the unit's clock went back) times the car's
// next lap from it: the page's gap follows it at once, and its lap count,
// last lap and chart stay.
TEST_F(ScoreboardWindowLive, APassageWithoutALapMovesOnlyTheLatestPassage) {
    pass(1, 1000);
    pass(2, 1200);
    pass(1, 9000);
    pass(2, 10000); // 1.000 behind car 1 on the same lap
    const auto gapIs = [&](const QString& gap) {
        return QTest::qWaitFor(
            [&] {
                const QJsonArray rows = state[QStringLiteral("rows")].toArray();
                return rows.size() == 2 && rows[1][QStringLiteral("car")].toInt() == 2 &&
                       rows[1][QStringLiteral("gap")].toString() == gap;
            },
            5000);
    };
    ASSERT_TRUE(gapIs(QStringLiteral("+1.000"))) << "waited 5 s for car 2 1 s behind";
    pass(1, 8500); // the clock went back half a second: no lap
    EXPECT_TRUE(gapIs(QStringLiteral("+1.500"))) << "waited 5 s for the gap from 8.5 s";
    const QJsonArray rows = state[QStringLiteral("rows")].toArray();
    EXPECT_EQ(rows[0][QStringLiteral("car")].toInt(), 1);
    EXPECT_EQ(rows[0][QStringLiteral("laps")].toInt(), 1);
    EXPECT_EQ(rows[0][QStringLiteral("last")].toString(), "8.000");
    EXPECT_EQ(lapTimesOf(state)[1], (std::vector<int>{8000}));
}

// The banner across the page: why the timing stands still, gone when it runs.
TEST_F(ScoreboardWindowLive, BannerSaysWhyTheTimingStandsStill) {
    const auto banner = [&](const QString& text) {
        const bool shown = QTest::qWaitFor(
            [&] { return state[QStringLiteral("banner")].toString() == text; }, 5000);
        return shown ? ::testing::AssertionSuccess()
                     : ::testing::AssertionFailure()
                           << "waited 5 s for the banner \"" << text.toStdString()
                           << "\", it says \""
                           << state[QStringLiteral("banner")].toString().toStdString() << '"';
    };
    EXPECT_TRUE(banner(QString()));
    for (int poll = 0; poll < timing::TimingWatch::SilentAfter; ++poll) {
        form->Timer1Timer();
        track.drain();
    }
    EXPECT_TRUE(banner(QStringLiteral("Keine Antwort von COM1")));
    EXPECT_EQ(state[QStringLiteral("link")].toString(), "verbunden mit COM1");
    pass(1, 1000);
    EXPECT_TRUE(banner(QString())) << "a reply ends it";

    form->Timer1->start(); // running, as the connect left it, for the button to stop
    form->ButtonSendDebug->click();
    EXPECT_TRUE(banner(QStringLiteral("Zeitnahme angehalten")));
    form->ButtonSendDebug->click();
    form->Timer1->stop(); // ticks are driven by hand
    EXPECT_TRUE(banner(QString()));

    form->Timer1->start();
    form->ButtonSendDebug->click();
    EXPECT_TRUE(banner(QStringLiteral("Zeitnahme angehalten")));
    ASSERT_NO_FATAL_FAILURE(reset());
    EXPECT_TRUE(banner(QString())) << "the reset starts the polls again";
}

// The page follows the status bar: every change of it is pushed, the ones the
// window makes today and any it may make later.
TEST_F(ScoreboardWindowLive, FollowsEveryChangeOfTheStatusBar) {
    form->StatusBar1->setSimpleText(QStringLiteral("eine neue Meldung"));
    EXPECT_EQ(pushed()[QStringLiteral("link")].toString(), "eine neue Meldung");
    form->ButtonConnectSerPort->click();
    ASSERT_FALSE(form->isConnected());
    const QJsonObject closed = pushed();
    EXPECT_EQ(closed[QStringLiteral("link")].toString(), form->StatusBar1->SimpleText());
    EXPECT_FALSE(closed[QStringLiteral("linkLost")].toBool());
    EXPECT_EQ(closed[QStringLiteral("banner")].toString(), "")
        << "a closed link stands for nothing";
}

// Names of a megabyte in the session file, and one as long as a field takes:
// the page gets 40 characters of each, as every other view does.
class ScoreboardWindowLongNames : public ScoreboardWindowLive {
protected:
    FormEnvironment liveEnvironment() override {
        std::string ini = "[Drivers]\r\n";
        for (int car = 3; car <= 8; ++car)
            ini += "Car" + std::to_string(car) + "=" + std::to_string(car) + "\u00e9" +
                   std::string(1 << 20, 'n') + "\r\n";
        return environmentFrom(ini, {{"COM1", track.slavePath()}});
    }
};

TEST_F(ScoreboardWindowLongNames, ThePageGetsFortyCharactersOfEachName) {
    const QString typed = QString(30000, QLatin1Char('m'));
    form->ledt1DriverName->setText(typed);
    for (unsigned car = 1; car <= 8; ++car)
        pass(car, std::int32_t(1000 * car));
    const QJsonObject state = pushed();
    const QJsonArray rows = state[QStringLiteral("rows")].toArray();
    ASSERT_EQ(rows.size(), 8);
    for (const QJsonValue row : rows) {
        const int car = row[QStringLiteral("car")].toInt();
        const QString expected = car == 1   ? QString(40, QLatin1Char('m'))
                                 : car == 2 ? QStringLiteral("Name_Car_2")
                                            : QString::number(car) + QStringLiteral("\u00e9") +
                                                  QString(38, QLatin1Char('n'));
        EXPECT_EQ(row[QStringLiteral("driver")].toString(), expected) << "car " << car;
    }
    EXPECT_EQ(form->ledt1DriverName->text(), typed) << "the field keeps what was typed";
    EXPECT_LT(QJsonDocument(state).toJson().size(), 4000);
}

} // namespace

OVALIS_QT_TEST_MAIN
