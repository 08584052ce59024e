#include "PageAbuse.h"

#include "support/ResidentMemory.h"
#include "support/ScoreboardClients.h"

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
constexpr int PerAddress = 16;       // places one address gets
constexpr int Talkers = 16;          // live clients that send small messages
constexpr int Slow = 12;             // requests sent a byte a second
constexpr int Foreign = 24;          // requests for another host or from another site

// The devices of the room, each an address of its own.
const QHostAddress Browsers = loopback(0); // between two requests
const QHostAddress NeverReads = loopback(1);
const std::vector<QHostAddress> Readers = {loopback(2), loopback(3), loopback(4), loopback(5)};
const QHostAddress BeyondLive = loopback(6);
const QHostAddress BeyondPages = loopback(7);
const std::vector<QHostAddress> Pages = {loopback(8), loopback(9)};
const QHostAddress Greedy = loopback(10);
const QHostAddress Other = loopback(11);
const std::vector<QHostAddress> SlowOnes = {loopback(12), loopback(13), loopback(14)};
const std::vector<QHostAddress> TalkerOnes = {loopback(15), loopback(16)};
const std::vector<QHostAddress> ForeignOnes = {loopback(17), loopback(18)};
const std::vector<QHostAddress> BadOnes = {loopback(19), loopback(20)};
const QHostAddress HalfSent = loopback(21);

const QByteArray Page = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

template <typename Clients> bool allClosed(const Clients& clients) {
    return std::all_of(clients.begin(), clients.end(), [](const auto& c) { return c.closed(); });
}

bool allOk(const std::vector<QByteArray>& replies) {
    return std::all_of(replies.begin(), replies.end(), [](const QByteArray& reply) {
        return statusLine(reply) == "HTTP/1.1 200 OK";
    });
}

class Abuse {
public:
    Abuse(quint16 port, int requestMs) : port_(port), requestMs_(requestMs) {}

    AbuseFigures run() {
        figures_.startUs = monotonicUs();
        fillTheLimit();
        goBeyondIt();
        loadOnTheWaitingConnections();
        makeRoom();
        takeMoreThanAShare();
        sendSlowly();
        talkSmall();
        askForeign();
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
            waiting_.push_back(connectFrom(port_, Browsers));
            EXPECT_TRUE(waiting_.back()->waitForConnected(Wait));
        }
        neverReads_ = neverReadingLiveClient(port_, NeverReads);
        for (int i = 0; i < Limit - WaitingHttp - 1; ++i)
            readers_.emplace_back(port_, Readers[std::size_t(i) % Readers.size()]);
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
            beyond.emplace_back(port_, BeyondLive);
        for (const QByteArray& reply :
             exchangeAll(port_, std::vector<QByteArray>(Beyond, Page), {BeyondPages}))
            EXPECT_EQ(statusLine(reply), "HTTP/1.1 503 Service Unavailable");
        EXPECT_TRUE(QTest::qWaitFor([&] { return allClosed(beyond); }, Wait));
        for (const LiveClient& refused : beyond)
            EXPECT_FALSE(refused.wasConnected()) << "a live client beyond the limit";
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
            readers_.front().raw.socket().close();
            EXPECT_TRUE(QTest::qWaitFor([&] { return readers_.front().closed(); }, Wait));
            readers_.pop_front();
        }
        const int room = 1 + BadRequestCount / HalfRequestEvery + AtOnce;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return allOk(exchangeAll(port_, std::vector<QByteArray>(room, Page), Pages)); },
            Wait))
            << "no room after closing " << ReadersClosed << " live clients";
    }

    // One device takes its share of the places with live clients, and more:
    // the rest get 503, while another device still gets the page.
    void takeMoreThanAShare() {
        std::list<LiveClient> greedy;
        for (int i = 0; i < PerAddress; ++i)
            greedy.emplace_back(port_, Greedy);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return std::all_of(greedy.begin(), greedy.end(),
                                   [](const LiveClient& c) { return !c.states.isEmpty(); });
            },
            Wait))
            << "a device's share of live clients";
        std::list<LiveClient> more;
        for (int i = 0; i < Beyond; ++i)
            more.emplace_back(port_, Greedy);
        EXPECT_TRUE(QTest::qWaitFor([&] { return allClosed(more); }, Wait));
        for (const LiveClient& refused : more)
            EXPECT_EQ(refused.raw.status, "HTTP/1.1 503 Service Unavailable");
        EXPECT_TRUE(allOk(exchangeAll(port_, {Page}, {Other}))) << "another device shut out";
        for (LiveClient& client : greedy)
            client.raw.socket().close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return allClosed(greedy); }, Wait));
    }

    // Requests that come a byte a second, the head or a body: each is
    // closed at its time after its first byte, and meanwhile the page loads.
    void sendSlowly() {
        std::vector<std::unique_ptr<QTcpSocket>> slow;
        for (int i = 0; i < Slow; ++i) {
            slow.push_back(connectFrom(port_, SlowOnes[std::size_t(i) % SlowOnes.size()]));
            EXPECT_TRUE(slow.back()->waitForConnected(Wait));
        }
        QElapsedTimer clock;
        clock.start();
        for (std::size_t i = 0; i < slow.size(); ++i)
            slow[i]->write(i % 2 ? "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "
                                 : "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                   "Content-Length: 100000\r\n\r\n");
        const auto closed = [&] {
            return std::all_of(slow.begin(), slow.end(), [](const auto& socket) {
                return socket->state() == QAbstractSocket::UnconnectedState;
            });
        };
        bool pageLoaded = false;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                for (const auto& socket : slow)
                    if (socket->state() == QAbstractSocket::ConnectedState)
                        socket->write("s");
                if (!pageLoaded)
                    pageLoaded = allOk(exchangeAll(port_, {Page}, {Other}));
                QTest::qWait(1000);
                return closed();
            },
            requestMs_ + 2 * Wait))
            << "a slow request was kept";
        figures_.slowClosedAfterMs = clock.elapsed();
        EXPECT_GE(figures_.slowClosedAfterMs, requestMs_ - 100);
        EXPECT_TRUE(pageLoaded) << "no page while slow requests came in";
        for (const auto& socket : slow)
            EXPECT_EQ(socket->bytesAvailable(), 0) << "an answer to a slow request";
    }

    // Live clients that send small texts, as a script of somebody's might:
    // each is closed at its first, the readers keep their pace.
    void talkSmall() {
        std::list<LiveClient> talkers;
        for (int i = 0; i < Talkers; ++i)
            talkers.emplace_back(port_, TalkerOnes[std::size_t(i) % TalkerOnes.size()]);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return std::all_of(talkers.begin(), talkers.end(),
                                   [](const LiveClient& c) { return c.wasConnected(); });
            },
            Wait));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                for (LiveClient& talker : talkers)
                    if (talker.open())
                        talker.raw.send(Opcode::Text, "{\"hello\":1}");
                QTest::qWait(10);
                return allClosed(talkers);
            },
            Wait))
            << "a live client that talks was kept";
        figures_.talkersClosed = int(std::count_if(talkers.begin(), talkers.end(),
                                                   [](const LiveClient& c) { return c.closed(); }));
    }

    // Pages of other sites and names rebound to this address: refused, in
    // batches, while the page's own requests get through.
    void askForeign() {
        QByteArray foreignOrigin(LiveUpgrade);
        foreignOrigin.replace("\r\n\r\n", "\r\nOrigin: http://evil.example\r\n\r\n");
        QByteArray rebound(Page);
        rebound.replace("Host: 127.0.0.1", "Host: evil.example:8132");
        std::vector<QByteArray> requests;
        for (int i = 0; i < Foreign; ++i)
            requests.push_back(i % 2 ? foreignOrigin : rebound);
        for (int first = 0; first < Foreign; first += AtOnce) {
            const std::vector<QByteArray> batch(
                requests.begin() + first, requests.begin() + std::min(first + AtOnce, Foreign));
            const std::vector<QByteArray> replies = exchangeAll(port_, batch, ForeignOnes);
            for (std::size_t i = 0; i < replies.size(); ++i) {
                EXPECT_EQ(statusLine(replies[i]), (first + int(i)) % 2
                                                      ? "HTTP/1.1 403 Forbidden"
                                                      : "HTTP/1.1 421 Misdirected Request");
                EXPECT_FALSE(replies[i].contains("<html")) << "the page to another site";
            }
        }
        EXPECT_TRUE(allOk(exchangeAll(port_, {Page}, {Other})));
    }

    // A live client that talks, where the page sends nothing: one binary
    // frame announced at 1 GiB, its bytes sent a MiB at a time for as long
    // as the server takes them.
    void talk() {
        const auto socket = connectFrom(port_, TalkerOnes.front());
        QTcpSocket& talker = *socket;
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
                    halfSent.push_back(connectFrom(port_, HalfSent));
                    if (halfSent.back()->waitForConnected(Wait))
                        halfSent.back()->write(HalfRequest);
                    continue;
                }
                expected.push_back(&kinds[std::size_t(i) % kinds.size()]);
                requests.push_back(expected.back()->request);
            }
            const std::vector<QByteArray> replies = exchangeAll(port_, requests, BadOnes);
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
    int requestMs_;
    AbuseFigures figures_;
    std::vector<std::unique_ptr<QTcpSocket>> waiting_;
    std::unique_ptr<QTcpSocket> neverReads_;
    std::list<LiveClient> readers_;
};

} // namespace

LiveClient::LiveClient(quint16 port, const QHostAddress& from) : raw(port, from) {
    // States only: the server may send other messages besides.
    raw.onText = [this](const QString& text) {
        if (versionOf(text) >= 0)
            states.append(text);
    };
}

qint64 LiveClient::versionOf(const QString& state) {
    return QJsonDocument::fromJson(state.toUtf8()).object().value("version").toInteger(-1);
}

std::int64_t monotonicUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

AbuseFigures abusePage(quint16 port, int requestMs) {
    return Abuse(port, requestMs).run();
}
