#include "PageAbuse.h"

#include "ResidentMemory.h"
#include "ScoreboardClients.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <list>
#include <memory>
#include <vector>

using namespace scoreboard_clients;

namespace {

constexpr int Limit = 64;      // connections the page takes at once
constexpr int WaitingHttp = 7; // keep-alive connections between two requests
constexpr int Beyond = 4;      // live clients, and as many page loads, beyond the limit
constexpr int ReadersClosed = 24;
constexpr int BadRequestCount = 200;
constexpr int HalfRequestEvery = 25; // of the bad requests, these are left half sent
constexpr int AtOnce = 8;            // bad requests in flight together
constexpr int BatchMs = 300;         // a batch of them this often, across several ticks
constexpr int TalkerMiB = 32;        // what a live client that talks tries to send

const QByteArray Page = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

bool allOk(const std::vector<QByteArray>& replies) {
    return std::all_of(replies.begin(), replies.end(), [](const QByteArray& reply) {
        return statusLine(reply) == "HTTP/1.1 200 OK";
    });
}

class Abuse {
public:
    explicit Abuse(quint16 port) : port_(port) {}

    AbuseFigures run() {
        figures_.startUs = monotonicUs();
        fillTheLimit();
        goBeyondIt();
        loadOnTheWaitingConnections();
        makeRoom();
        talk();
        std::vector<qsizetype> statesBefore;
        for (const LiveClient& reader : readers_)
            statesBefore.push_back(reader.states.size());
        sendBadRequests();
        checkTheReaders(statesBefore);
        openAFreshPage();
        figures_.endUs = monotonicUs();
        return figures_;
    }

private:
    // Connections of browsers between two requests, a live client that
    // never reads, and live clients that do.
    void fillTheLimit() {
        for (int i = 0; i < WaitingHttp; ++i) {
            waiting_.push_back(std::make_unique<QTcpSocket>());
            waiting_.back()->connectToHost(QHostAddress::LocalHost, port_);
            EXPECT_TRUE(waiting_.back()->waitForConnected(Wait));
        }
        neverReads_ = neverReadingLiveClient(port_);
        for (int i = 0; i < Limit - WaitingHttp - 1; ++i)
            readers_.emplace_back(port_);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return std::all_of(readers_.begin(), readers_.end(), [](const LiveClient& c) {
                    return c.open() && !c.states.isEmpty();
                });
            },
            2 * Wait))
            << "each live client gets the state at once";
    }

    // Live clients and page loads alike get 503.
    void goBeyondIt() {
        std::list<LiveClient> beyond;
        for (int i = 0; i < Beyond; ++i)
            beyond.emplace_back(port_);
        for (const QByteArray& reply : exchangeAll(port_, std::vector<QByteArray>(Beyond, Page)))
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
    }

    // The waiting connections were counted, not shut out: they get the page.
    void loadOnTheWaitingConnections() {
        const QByteArray keepAlive =
            "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n";
        std::vector<QByteArray> answers(waiting_.size());
        for (const auto& socket : waiting_)
            socket->write(keepAlive);
        (void)QTest::qWaitFor(
            [&] {
                bool all = true;
                for (std::size_t i = 0; i < waiting_.size(); ++i) {
                    answers[i] += waiting_[i]->readAll();
                    all = answerComplete(keepAlive, answers[i]) && all;
                }
                return all;
            },
            Wait);
        EXPECT_TRUE(allOk(answers));
        waiting_.clear();
    }

    // Room for what follows; the other live clients stay. The server frees
    // a closed connection's place once its event loop has seen it go: the
    // room is there when that many pages load at once.
    void makeRoom() {
        for (int i = 0; i < ReadersClosed; ++i) {
            readers_.front().socket.close();
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    return readers_.front().socket.state() == QAbstractSocket::UnconnectedState;
                },
                Wait));
            readers_.pop_front();
        }
        const int room = 1 + BadRequestCount / HalfRequestEvery + AtOnce;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return allOk(exchangeAll(port_, std::vector<QByteArray>(room, Page))); }, Wait))
            << "no room after closing " << ReadersClosed << " live clients";
    }

    // A live client that talks, where the page sends nothing: one binary
    // frame announced at 1 GiB, its bytes sent a MiB at a time for as long
    // as the server takes them.
    void talk() {
        QTcpSocket talker;
        talker.connectToHost(QHostAddress::LocalHost, port_);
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
        while (figures_.talkerSentMiB < TalkerMiB &&
               talker.state() == QAbstractSocket::ConnectedState) {
            talker.write(mebibyte);
            while (talker.bytesToWrite() > 0 && talker.waitForBytesWritten(Wait)) {
            }
            if (talker.bytesToWrite() > 0)
                break;
            ++figures_.talkerSentMiB;
        }
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return talker.state() == QAbstractSocket::UnconnectedState; }, Wait))
            << "a live client that talks was kept";
        figures_.talkerGrowthKiB = residentKiB() - residentBefore;
    }

    // A batch at a time over several ticks, every kind mixed in; some left
    // half sent and open.
    void sendBadRequests() {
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
                    halfSent.back()->connectToHost(QHostAddress::LocalHost, port_);
                    if (halfSent.back()->waitForConnected(Wait))
                        halfSent.back()->write(HalfRequest);
                    continue;
                }
                expected.push_back(&kinds[std::size_t(i) % kinds.size()]);
                requests.push_back(expected.back()->request);
            }
            const std::vector<QByteArray> replies = exchangeAll(port_, requests);
            for (std::size_t i = 0; i < replies.size(); ++i)
                EXPECT_EQ(statusLine(replies[i]), expected[i]->status) << expected[i]->what;
            QTest::qWait(int(std::max<qint64>(0, BatchMs - batchClock.elapsed())));
        }
        for (const auto& socket : halfSent)
            EXPECT_EQ(socket->bytesAvailable(), 0) << "an answer to half a request";
    }

    // The live clients that read followed every state: none fell behind,
    // none got an older state after a newer one.
    void checkTheReaders(const std::vector<qsizetype>& statesBefore) {
        QTest::qWait(1000);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const qint64 newest = readers_.front().lastVersion();
                return std::all_of(readers_.begin(), readers_.end(),
                                   [&](const LiveClient& c) { return c.lastVersion() == newest; });
            },
            Wait))
            << "a live client fell behind";
        figures_.statesToEachReader = std::numeric_limits<int>::max();
        std::size_t r = 0;
        for (const LiveClient& reader : readers_) {
            EXPECT_TRUE(reader.open());
            figures_.statesToEachReader = std::min(figures_.statesToEachReader,
                                                   int(reader.states.size() - statesBefore[r++]));
            for (qsizetype i = 1; i < reader.states.size(); ++i)
                EXPECT_LE(LiveClient::versionOf(reader.states[i - 1]),
                          LiveClient::versionOf(reader.states[i]))
                    << "an older state after a newer one";
        }
        EXPECT_GT(figures_.statesToEachReader, 0) << "no state came while the page was abused";
        figures_.neverReaderDropped = neverReads_->state() != QAbstractSocket::ConnectedState;
    }

    // After all that: the page, and the current state at once.
    void openAFreshPage() {
        const QByteArray fresh = exchange(port_, Page);
        EXPECT_EQ(statusLine(fresh), "HTTP/1.1 200 OK");
        EXPECT_TRUE(fresh.contains("<html lang=\"de\">"));
        const qint64 newest = readers_.front().lastVersion();
        LiveClient late(port_);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !late.states.isEmpty(); }, Wait));
        EXPECT_GE(late.lastVersion(), newest) << "an older state than the others had";
    }

    quint16 port_;
    AbuseFigures figures_;
    std::vector<std::unique_ptr<QTcpSocket>> waiting_;
    std::unique_ptr<QTcpSocket> neverReads_;
    std::list<LiveClient> readers_;
};

} // namespace

LiveClient::LiveClient(quint16 port) {
    // States only: the server may send other messages besides.
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
        if (versionOf(text) >= 0)
            states.append(text);
    });
    QObject::connect(&socket, &QWebSocket::connected, [this] { wasConnected = true; });
    socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/live").arg(port)));
}

qint64 LiveClient::versionOf(const QString& state) {
    return QJsonDocument::fromJson(state.toUtf8()).object().value("version").toInteger(-1);
}

std::int64_t monotonicUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

AbuseFigures abusePage(quint16 port) {
    return Abuse(port).run();
}
