// The standings page abused while the program races, in real time: the real
// window with its real waits and poll timer, connected over a pseudo-terminal
// to the simulated control unit with eight cars, serves its page while
// another thread, with an event loop of its own, fills the page's client
// limit and goes beyond it, sends it malformed and oversized requests, leaves
// requests half sent and keeps a live client that never reads. The unit's log
// says whether the polls still came on time and whether every passage it sent
// reached the window; the page's clients say whether it went on serving.
#include "EventLoop.h"
#include "FormFixture.h"
#include "ResidentMemory.h"
#include "ScoreboardClients.h"
#include "sim/wire.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QThread>
#include <QWebSocket>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <limits>
#include <list>
#include <map>

namespace {

using namespace scoreboard_clients;

// Laps of 4 to 6 s: about 1.6 passages a second in all, so the unit's queue
// drains at one reply a poll and most ticks still see a passage.
const char* const EightCars = "1:4000:300,2:4300:300,3:4600:300,4:4900:300,"
                              "5:5200:300,6:5500:300,7:5800:300,8:6100:300";
constexpr int Limit = 64;      // live clients the page takes at once
constexpr int WaitingHttp = 7; // keep-alive connections between two requests
constexpr int BadRequestCount = 200;
constexpr int HalfRequestEvery = 25; // of the bad requests, these are left half sent
constexpr int AtOnce = 8;            // bad requests in flight together
constexpr int BatchMs = 300;         // a batch of them this often, across several ticks
constexpr int ReadersClosed = 24;    // room made for the bad requests
constexpr int TalkerMiB = 32;        // what a live client that talks tries to send

// The unit's log stamps its lines with this clock (CLOCK_MONOTONIC).
std::int64_t monotonicUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A page's live channel, with the states it received.
struct LiveClient {
    explicit LiveClient(quint16 port) {
        // States only: the server may send other messages besides.
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
            if (versionOf(text) >= 0)
                states.append(text);
        });
        QObject::connect(&socket, &QWebSocket::connected, [this] { wasConnected = true; });
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/live").arg(port)));
    }
    bool open() const { return socket.state() == QAbstractSocket::ConnectedState; }
    qint64 lastVersion() const { return states.isEmpty() ? -1 : versionOf(states.back()); }
    static qint64 versionOf(const QString& state) {
        return QJsonDocument::fromJson(state.toUtf8()).object().value("version").toInteger(-1);
    }

    QWebSocket socket;
    QStringList states;
    bool wasConnected = false;
};

// What the abusing thread saw, for the figures.
struct AbuseFigures {
    int statesToEachReader = 0; // the fewest any reader got while the page was abused
    bool neverReaderDropped = false;
    int talkerSentMiB = 0;    // what a live client that talks got out
    long talkerGrowthKiB = 0; // the process's resident memory meanwhile
    std::int64_t startUs = 0;
    std::int64_t endUs = 0;
};

// Everything the abuse does, in the calling thread: its sockets live and die
// there, and its own event loop runs while they wait. The window's thread
// meets it only on the network.
void abuse(quint16 port, AbuseFigures& figures) {
    figures.startUs = monotonicUs();
    const QByteArray page = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";

    // The limit, filled: connections of browsers between two requests, a
    // live client that never reads, and live clients that do.
    std::vector<std::unique_ptr<QTcpSocket>> waiting;
    for (int i = 0; i < WaitingHttp; ++i) {
        waiting.push_back(std::make_unique<QTcpSocket>());
        waiting.back()->connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(waiting.back()->waitForConnected(Wait));
    }
    const std::unique_ptr<QTcpSocket> neverReads = neverReadingLiveClient(port);
    std::list<LiveClient> readers;
    for (int i = 0; i < Limit - WaitingHttp - 1; ++i)
        readers.emplace_back(port);
    const auto allReadersHaveAState = [&] {
        return std::all_of(readers.begin(), readers.end(),
                           [](const LiveClient& c) { return c.open() && !c.states.isEmpty(); });
    };
    EXPECT_TRUE(QTest::qWaitFor(allReadersHaveAState, 2 * Wait))
        << "each live client gets the state at once";

    // Beyond the limit: live clients and page loads alike get 503.
    std::list<LiveClient> beyond;
    for (int i = 0; i < 4; ++i)
        beyond.emplace_back(port);
    for (const QByteArray& reply : exchangeAll(port, std::vector<QByteArray>(4, page)))
        EXPECT_EQ(statusLine(reply), "HTTP/1.1 503 Service Unavailable");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return std::all_of(beyond.begin(), beyond.end(), [](const LiveClient& c) {
                return c.socket.state() == QAbstractSocket::UnconnectedState;
            });
        },
        Wait));
    for (const LiveClient& refused : beyond)
        EXPECT_FALSE(refused.wasConnected) << "a live client beyond the limit";

    // The waiting connections ask for the page: they were counted, not
    // shut out.
    const QByteArray keepAlive = "GET / HTTP/1.1\r\nHost: x\r\nConnection: keep-alive\r\n\r\n";
    std::vector<QByteArray> answers(waiting.size());
    for (const auto& socket : waiting)
        socket->write(keepAlive);
    (void)QTest::qWaitFor(
        [&] {
            bool all = true;
            for (std::size_t i = 0; i < waiting.size(); ++i) {
                answers[i] += waiting[i]->readAll();
                all = answerComplete(keepAlive, answers[i]) && all;
            }
            return all;
        },
        Wait);
    for (const QByteArray& answer : answers)
        EXPECT_EQ(statusLine(answer), "HTTP/1.1 200 OK");
    waiting.clear();

    // Room for the bad requests; the other live clients stay.
    for (int i = 0; i < ReadersClosed; ++i) {
        readers.front().socket.close();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return readers.front().socket.state() == QAbstractSocket::UnconnectedState; },
            Wait));
        readers.pop_front();
    }
    // The server frees a closed connection's place once its event loop has
    // seen it go: the room is there when that many pages load at once.
    const int room = 1 + BadRequestCount / HalfRequestEvery + AtOnce;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const std::vector<QByteArray> loads =
                exchangeAll(port, std::vector<QByteArray>(room, page));
            return std::all_of(loads.begin(), loads.end(), [](const QByteArray& reply) {
                return statusLine(reply) == "HTTP/1.1 200 OK";
            });
        },
        Wait))
        << "no room after closing " << ReadersClosed << " live clients";

    // A live client that talks: one binary frame announced at 1 GiB, its
    // bytes sent a MiB at a time for as long as the server takes them. The
    // page itself sends nothing.
    QTcpSocket talker;
    talker.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(talker.waitForConnected(Wait));
    talker.write(LiveUpgrade);
    QByteArray handshake;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            handshake += talker.readAll();
            return handshake.contains("\r\n\r\n");
        },
        Wait));
    EXPECT_EQ(statusLine(handshake), "HTTP/1.1 101 Switching Protocols");
    const long residentBefore = residentKiB();
    QByteArray frame("\x82\xff", 2); // a final binary frame, masked, with a 64-bit length
    for (int shift = 56; shift >= 0; shift -= 8)
        frame.append(char(((quint64(1) << 30) >> shift) & 0xff));
    frame.append(4, '\0'); // a mask of zeros leaves the bytes as they are
    talker.write(frame);
    const QByteArray mebibyte(1 << 20, 'x');
    while (figures.talkerSentMiB < TalkerMiB && talker.state() == QAbstractSocket::ConnectedState) {
        talker.write(mebibyte);
        while (talker.bytesToWrite() > 0 && talker.waitForBytesWritten(Wait)) {
        }
        if (talker.bytesToWrite() > 0)
            break;
        ++figures.talkerSentMiB;
    }
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return talker.state() == QAbstractSocket::UnconnectedState; }, Wait))
        << "a live client that talks was kept";
    figures.talkerGrowthKiB = residentKiB() - residentBefore;

    std::vector<qsizetype> statesBefore;
    for (const LiveClient& reader : readers)
        statesBefore.push_back(reader.states.size());

    // The bad requests, a batch at a time over several ticks, every kind
    // mixed in; some left half sent and open.
    const std::vector<BadRequest> kinds = badRequests();
    std::vector<std::unique_ptr<QTcpSocket>> halfSent;
    for (int first = 0; first < BadRequestCount; first += AtOnce) {
        QElapsedTimer batchClock;
        batchClock.start();
        std::vector<QByteArray> requests;
        std::vector<const BadRequest*> expected;
        for (int i = first; i < std::min(first + AtOnce, BadRequestCount); ++i) {
            if (i % HalfRequestEvery == 0) {
                halfSent.push_back(std::make_unique<QTcpSocket>());
                halfSent.back()->connectToHost(QHostAddress::LocalHost, port);
                if (halfSent.back()->waitForConnected(Wait))
                    halfSent.back()->write(HalfRequest);
                continue;
            }
            expected.push_back(&kinds[std::size_t(i) % kinds.size()]);
            requests.push_back(expected.back()->request);
        }
        const std::vector<QByteArray> replies = exchangeAll(port, requests);
        for (std::size_t i = 0; i < replies.size(); ++i)
            EXPECT_EQ(statusLine(replies[i]), expected[i]->status) << expected[i]->what;
        QTest::qWait(int(std::max<qint64>(0, BatchMs - batchClock.elapsed())));
    }
    for (const auto& socket : halfSent)
        EXPECT_EQ(socket->bytesAvailable(), 0) << "an answer to half a request";

    // The live clients that read followed every state; none fell behind.
    QTest::qWait(1000);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const qint64 newest = readers.front().lastVersion();
            return std::all_of(readers.begin(), readers.end(),
                               [&](const LiveClient& c) { return c.lastVersion() == newest; });
        },
        Wait))
        << "a live client fell behind";
    figures.statesToEachReader = std::numeric_limits<int>::max();
    std::size_t r = 0;
    for (const LiveClient& reader : readers) {
        EXPECT_TRUE(reader.open());
        figures.statesToEachReader =
            std::min(figures.statesToEachReader, int(reader.states.size() - statesBefore[r++]));
        for (qsizetype i = 1; i < reader.states.size(); ++i)
            EXPECT_LE(LiveClient::versionOf(reader.states[i - 1]),
                      LiveClient::versionOf(reader.states[i]))
                << "an older state after a newer one";
    }
    EXPECT_GT(figures.statesToEachReader, 0) << "no state came while the page was abused";
    figures.neverReaderDropped = neverReads->state() != QAbstractSocket::ConnectedState;

    // A fresh page after all that: the page, and the current state at once.
    const QByteArray fresh = exchange(port, page);
    EXPECT_EQ(statusLine(fresh), "HTTP/1.1 200 OK");
    EXPECT_TRUE(fresh.contains("<html lang=\"de\">"));
    const qint64 newest = readers.front().lastVersion();
    LiveClient late(port);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !late.states.isEmpty(); }, Wait));
    EXPECT_GE(late.lastVersion(), newest) << "an older state than the others had";
    figures.endUs = monotonicUs();
}

using Passage = std::pair<int, std::int32_t>; // car, the unit's time

// What the unit's log tells about the race since the connect's reset.
struct UnitRace {
    std::vector<std::int64_t> pollUs; // when each poll came in
    std::vector<Passage> passages;    // the telegrams written, in order
    std::vector<std::int64_t> passageUs;
};

UnitRace readUnitLog(const QString& path) {
    UnitRace race;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return race;
    // Each crossing is logged as "passage CAR TIME" when it happens; its
    // telegram is known by its bytes when it is written.
    std::map<std::string, Passage> telegrams;
    bool reset = false;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() < 3)
            continue;
        const std::int64_t us = f[0].toLongLong();
        if (f[1] == "passage" && f.size() >= 4) {
            const sim::Passage p{f[2].toUInt(), std::int32_t(f[3].toLongLong())};
            telegrams[sim::EncodePassage(p)] = {int(p.car), p.timeMs};
        } else if (f[1] == "rx" && f[2] == "reset-2") {
            reset = true;
        } else if (reset && f[1] == "rx" && f[2] == "poll") {
            race.pollUs.push_back(us);
        } else if (reset && f[1] == "tx") {
            const auto telegram = telegrams.find(QByteArray::fromHex(f[2]).toStdString());
            if (telegram != telegrams.end()) {
                race.passages.push_back(telegram->second);
                race.passageUs.push_back(us);
            }
        }
    }
    return race;
}

struct Periods {
    double medianMs = 0;
    double maxMs = 0;
    std::size_t count = 0;
};

// The gaps between polls that both came in within [fromUs, toUs].
Periods periodsBetween(const std::vector<std::int64_t>& pollUs, std::int64_t fromUs,
                       std::int64_t toUs) {
    std::vector<double> gaps;
    for (std::size_t i = 1; i < pollUs.size(); ++i)
        if (pollUs[i - 1] >= fromUs && pollUs[i] <= toUs)
            gaps.push_back(double(pollUs[i] - pollUs[i - 1]) / 1000.0);
    if (gaps.empty())
        return {};
    std::sort(gaps.begin(), gaps.end());
    return {gaps[gaps.size() / 2], gaps.back(), gaps.size()};
}

std::string describe(const Periods& p) {
    return "median " + QString::number(p.medianMs, 'f', 1).toStdString() + " ms, longest " +
           QString::number(p.maxMs, 'f', 1).toStdString() + " ms (" + std::to_string(p.count) +
           " periods)";
}

class ScoreboardAbuse : public FormFixture {
protected:
    void SetUp() override {
        link = dir.filePath(QStringLiteral("track"));
        log = dir.filePath(QStringLiteral("unit.log"));
        simulator.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        simulator.start(QStringLiteral(OVALIS_SIM_PATH),
                        {"--link", link, "--log", log, "--seed", "16", "--cars", EightCars,
                         "--exit-after", "90"});
        ASSERT_TRUE(simulator.waitForStarted());
        ASSERT_TRUE(runEventLoopUntil([&] { return QFile::exists(link); }, 5000));
    }
    void TearDown() override {
        form.reset();
        simulator.terminate();
        simulator.waitForFinished(5000);
    }

    static quint16 freePort() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        return probe.serverPort();
    }

    // The passages the window recorded, from its status log, in order.
    std::vector<Passage> recordedPassages() const {
        static const QRegularExpression passage(QStringLiteral(" Auto: (\\d+) Zeit: (-?\\d+)$"));
        std::vector<Passage> recorded;
        for (const QString& line : linesOf(form->MemoDebugOutput))
            if (const QRegularExpressionMatch m = passage.match(line); m.hasMatch())
                recorded.emplace_back(m.captured(1).toInt(), m.captured(2).toInt());
        return recorded;
    }

    QString link;
    QString log;
    QProcess simulator;
};

TEST_F(ScoreboardAbuse, PollsOnTimeAndLosesNoPassageWhileThePageIsAbused) {
    const quint16 port = freePort();
    FormEnvironment env = environment({{"COM9", link.toStdString()}});
    env.wait = blockingWait;
    env.scoreboard = {port, "127.0.0.1", ""};
    form = std::make_unique<TForm1>(std::move(env));
    form->show();
    ASSERT_TRUE(form->MemoDebugOutput->toPlainText().contains(
        QStringLiteral("Anzeigetafel: http://127.0.0.1:%1/").arg(port)));
    form->setListBoxItemIndex(0);
    form->ButtonConnectSerPort->click();
    ASSERT_TRUE(form->isConnected());
    const std::int64_t connectedUs = monotonicUs();

    // The race alone first, for the poll period to compare with.
    runEventLoop(5000);

    AbuseFigures figures;
    QThread* const abuser = QThread::create([&] { abuse(port, figures); });
    abuser->start();
    // Every wait of the abuse is bounded, so it ends.
    runEventLoopUntil([&] { return abuser->isFinished(); }, 120000);
    abuser->wait();
    delete abuser;
    runEventLoop(1000); // on after the abuse

    form->ButtonConnectSerPort->click(); // stops the poll timer, closes the link
    ASSERT_FALSE(form->isConnected());

    // The page's final state, to a page opened now, is the window's car
    // table: the server went on.
    LiveClient last(port);
    ASSERT_TRUE(runEventLoopUntil([&] { return !last.states.isEmpty(); }, Wait));
    std::map<int, int> pageLaps;
    const QJsonArray rows = QJsonDocument::fromJson(last.states.back().toUtf8())["rows"].toArray();
    for (const QJsonValue& row : rows)
        pageLaps[row["car"].toInt()] = row["laps"].toInt();

    // The polls came on time, with the abuse as without it: the bound of the
    // plain end-to-end race.
    const UnitRace unit = readUnitLog(log);
    const Periods alone = periodsBetween(unit.pollUs, connectedUs, figures.startUs);
    const Periods abused = periodsBetween(unit.pollUs, figures.startUs, figures.endUs);
    ASSERT_GE(alone.count, 10u);
    ASSERT_GE(abused.count, 10u);
    EXPECT_NEAR(alone.medianMs, 400.0, 20.0);
    EXPECT_NEAR(abused.medianMs, 400.0, 20.0);

    // Every passage the unit wrote before its last poll was read by that
    // poll's tick at the latest (the tick reads right after it polls); the
    // reply to the last poll found the link closed.
    ASSERT_FALSE(unit.pollUs.empty());
    std::vector<Passage> sent;
    std::map<int, int> sentOfCar;
    for (std::size_t i = 0; i < unit.passages.size(); ++i)
        if (unit.passageUs[i] < unit.pollUs.back()) {
            sent.push_back(unit.passages[i]);
            ++sentOfCar[unit.passages[i].first];
        }
    const std::vector<Passage> recorded = recordedPassages();
    EXPECT_EQ(recorded, sent) << "a passage lost or invented";
    for (int car = timing::FirstCar; car <= timing::LastCar; ++car) {
        SCOPED_TRACE("car " + std::to_string(car));
        const int passages = sentOfCar.count(car) ? sentOfCar.at(car) : 0;
        EXPECT_EQ(form->cars()[car].LapCount, passages - 1);
        if (passages > 0) {
            EXPECT_EQ(pageLaps.count(car) ? pageLaps.at(car) : -1, passages - 1) << "on the page";
        }
    }
    EXPECT_EQ(pageLaps.size(), sentOfCar.size()) << "a row for each car that passed";
    EXPECT_GE(sentOfCar.size(), 8u) << "all eight cars raced";

    std::cout << "[ figures  ] poll period at the unit, race alone: " << describe(alone)
              << "\n[ figures  ] poll period at the unit, page abused: " << describe(abused)
              << "\n[ figures  ] abuse lasted " << (figures.endUs - figures.startUs) / 1000
              << " ms; passages sent " << sent.size() << ", recorded " << recorded.size()
              << "; states to each reading client at least " << figures.statesToEachReader
              << "; the client that never reads "
              << (figures.neverReaderDropped ? "was dropped" : "was still connected")
              << "\n[ figures  ] a live client that talks got " << figures.talkerSentMiB
              << " MiB out before it was closed; resident memory meanwhile "
              << figures.talkerGrowthKiB / 1024.0 << " MiB more" << std::endl;
    RecordProperty("period_median_alone_ms", QString::number(alone.medianMs, 'f', 1).toStdString());
    RecordProperty("period_max_alone_ms", QString::number(alone.maxMs, 'f', 1).toStdString());
    RecordProperty("period_median_abused_ms",
                   QString::number(abused.medianMs, 'f', 1).toStdString());
    RecordProperty("period_max_abused_ms", QString::number(abused.maxMs, 'f', 1).toStdString());
    RecordProperty("passages_sent", int(sent.size()));
    RecordProperty("passages_recorded", int(recorded.size()));
}

} // namespace

OVALIS_QT_TEST_MAIN
