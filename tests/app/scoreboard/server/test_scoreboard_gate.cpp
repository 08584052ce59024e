// What the standings page's gate lets through to the HTTP server, on a real
// port: a request as the HTTP server reads it, one a connection; nothing a
// client sends prints a line or leaves an object behind; live clients that
// ping or never read are closed; and how the places are shared among the
// devices of the room.
#include "scoreboard/server/Gate.h"
#include "scoreboard/server/ScoreboardServer.h"
#include "support/ResidentMemory.h"
#include "support/ScoreboardClients.h"
#include "support/StandardError.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <iostream>
#include <list>
#include <memory>
#include <vector>

using scoreboard::Limits;
using scoreboard::Server;
using scoreboard_clients::connectFrom;
using scoreboard_clients::LiveUpgrade;
using scoreboard_clients::loopback;
using scoreboard_clients::Opcode;
using scoreboard_clients::RawLiveClient;
using scoreboard_clients::statusLine;
using scoreboard_clients::Wait;

namespace {

const QByteArray Page = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
const QByteArray Ok = "HTTP/1.1 200 OK";
const QByteArray Upgraded = "HTTP/1.1 101 Switching Protocols";
const QByteArray Bad = "HTTP/1.1 400 Bad Request";

// A masked text frame "hi", as a browser would send it.
const QByteArray TextFrame("\x81\x82\x12\x34\x56\x78\x7a\x5d", 8);

QByteArray withHeaders(const QByteArray& request, const QByteArray& headers) {
    return QByteArray(request).replace("\r\n\r\n", "\r\n" + headers + "\r\n\r\n");
}

class ScoreboardGate : public ::testing::Test {
protected:
    void start(Limits limits = Limits{}) {
        server = std::make_unique<Server>(limits);
        server->listen(QStringLiteral("127.0.0.1"), 0); // any free port
        ASSERT_TRUE(server->isListening());
        server->publish(R"({"version":1})");
    }

    quint16 port() const { return server->port(); }

    // For the suites that send many requests at once from 127.0.0.1: that
    // one device may take every place.
    static Limits fromOneDevice() {
        Limits limits;
        limits.connectionsPerDevice = limits.connections;
        limits.keptPlaces = 0;
        return limits;
    }

    // The objects the server holds: its gate's connections and their
    // timers, and the live clients.
    int objects() const { return int(server->findChildren<QObject*>().size()); }

    // Sends each request on a connection of its own, all at once, and
    // returns for each what came back until the server closed it (or the
    // wait ended, with "not closed" appended).
    std::vector<QByteArray> untilClosed(const std::vector<QByteArray>& requests) {
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        for (std::size_t i = 0; i < requests.size(); ++i)
            sockets.push_back(connectFrom(port()));
        for (std::size_t i = 0; i < requests.size(); ++i)
            if (sockets[i]->waitForConnected(Wait))
                sockets[i]->write(requests[i]);
        std::vector<QByteArray> replies(requests.size());
        const auto closed = [&](std::size_t i) {
            replies[i] += sockets[i]->readAll();
            return sockets[i]->state() == QAbstractSocket::UnconnectedState;
        };
        (void)QTest::qWaitFor(
            [&] {
                bool all = true;
                for (std::size_t i = 0; i < sockets.size(); ++i)
                    all = closed(i) && all;
                return all;
            },
            Wait);
        for (std::size_t i = 0; i < sockets.size(); ++i)
            if (!closed(i))
                replies[i] += "not closed";
        return replies;
    }

    std::unique_ptr<Server> server;
};

// A Content-Length that is not a plain number tells the gate nothing about
// where the request ends, and one parser may read it otherwise than
// another: refused, and the server goes on answering.
TEST_F(ScoreboardGate, RefusesALengthItCannotMeasureAndGoesOn) {
    start();
    const QByteArray post = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const QByteArray toRoot = QByteArray(LiveUpgrade).replace("/live", "/");
    struct Case {
        const char* what;
        QByteArray request;
    };
    const Case cases[] = {
        {"a negative length", post + "Content-Length: -5\r\n\r\n"},
        {"a negative length with a body", post + "Content-Length: -1\r\n\r\nabcdef"},
        {"a negative length before a request", post + "Content-Length: -40\r\n\r\n" + Page},
        {"a sign", post + "Content-Length: +5\r\n\r\nabcde"},
        {"letters after the number", post + "Content-Length: 5x\r\n\r\nabcde"},
        {"no number", post + "Content-Length:\r\n\r\n"},
        {"more than any body", post + "Content-Length: 99999999999999999999\r\n\r\n"},
        {"a space before the colon", post + "Content-Length : 0\r\n\r\n"},
        {"two lengths, the first 0", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n"
                                     "Content-Length: 5\r\n\r\n" +
                                         toRoot},
        {"two lengths, the first 5", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n"
                                     "Content-Length: 0\r\n\r\n" +
                                         toRoot},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray reply = untilClosed({c.request}).front();
        EXPECT_EQ(statusLine(reply), Bad);
        EXPECT_EQ(reply.count("HTTP/1.1 "), 1) << reply.toStdString();
        EXPECT_EQ(statusLine(scoreboard_clients::exchange(port(), Page)), Ok)
            << "the server went on";
    }
}

// The bound on a request counts its bytes, the blank line that ends it too:
// a head of exactly the bound is answered, one byte more refused.
TEST_F(ScoreboardGate, AnswersAHeadOfExactlyItsBoundAndRefusesOneByteMore) {
    Limits limits;
    start(limits);
    const auto headOf = [](qsizetype size) {
        // Headers of a few KiB each, as a parser takes them.
        QByteArray head = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        for (int i = 0;; ++i) {
            const QByteArray name = "X-Pad-" + QByteArray::number(i) + ": ";
            // What is left for this header's value, before its line's CRLF
            // and the blank line that ends the head.
            const qsizetype rest = size - head.size() - name.size() - 4;
            head += name + QByteArray(std::min<qsizetype>(rest, 4000), 'p') + "\r\n";
            if (rest <= 4000)
                break;
        }
        return head + "\r\n";
    };
    const QByteArray exact = headOf(limits.requestBytes);
    const QByteArray over = headOf(limits.requestBytes + 1);
    ASSERT_EQ(exact.size(), limits.requestBytes);
    ASSERT_EQ(over.size(), limits.requestBytes + 1);
    EXPECT_EQ(statusLine(scoreboard_clients::exchange(port(), exact)), Ok);
    EXPECT_EQ(statusLine(scoreboard_clients::exchange(port(), over)),
              "HTTP/1.1 431 Request Header Fields Too Large");
}

// Header names and the words of the upgrade mean the same in any letter
// case, as a browser may write them; so does the scheme and name of an
// Origin.
TEST_F(ScoreboardGate, OpensTheLiveChannelWhateverTheCaseOfItsWords) {
    start();
    const QByteArray port = QByteArray::number(this->port());
    struct Case {
        const char* what;
        QByteArray request;
    };
    const Case cases[] = {
        {"Upgrade: WebSocket", QByteArray(LiveUpgrade).replace("websocket", "WebSocket")},
        {"Upgrade: WEBSOCKET", QByteArray(LiveUpgrade).replace("websocket", "WEBSOCKET")},
        {"header names in small letters",
         QByteArray(LiveUpgrade)
             .replace("Upgrade: websocket", "upgrade: websocket")
             .replace("Connection: Upgrade", "connection: upgrade")
             .replace("Sec-WebSocket-Key", "sec-websocket-key")
             .replace("Sec-WebSocket-Version", "SEC-WEBSOCKET-VERSION")},
        {"Connection with more options",
         QByteArray(LiveUpgrade).replace("Connection: Upgrade", "Connection: keep-alive, Upgrade")},
        {"an Origin in capitals", withHeaders(LiveUpgrade, "Origin: HTTP://127.0.0.1")},
        {"an Origin of localhost in other letters",
         withHeaders(QByteArray(LiveUpgrade).replace("Host: 127.0.0.1", "Host: localhost:" + port),
                     "Origin: http://LocalHost:" + port)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawLiveClient client(this->port(), QHostAddress::LocalHost, true, c.request);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !client.texts.isEmpty(); }, Wait))
            << client.status.toStdString();
        EXPECT_EQ(client.status, Upgraded);
        EXPECT_EQ(server->liveClients(), 1);
        client.socket().abort();
        EXPECT_TRUE(QTest::qWaitFor([&] { return server->liveClients() == 0; }, Wait));
    }
}

// Qt writes a line to standard error for many a request it does not take;
// with thousands a second that floods the log. What the gate lets through
// is read by Qt as the gate read it, so nothing a client sends prints a
// line; the refusals are counted for the report once a minute.
TEST_F(ScoreboardGate, PrintsNothingForWhatAClientSends) {
    const StandardErrorCapture standardError;
    start(fromOneDevice());
    const QByteArray port = QByteArray::number(this->port());
    const QByteArray http10 =
        QByteArray(LiveUpgrade).replace("HTTP/1.1\r\nHost: 127.0.0.1\r\n", "HTTP/1.0\r\n");
    struct Case {
        const char* what;
        QByteArray request;
        QByteArray status;
    };
    const Case cases[] = {
        {"an upgrade and a request behind it", LiveUpgrade + Page, Bad},
        {"an upgrade and bytes behind it", LiveUpgrade + "xxxx", Bad},
        {"an upgrade and a text frame behind it", LiveUpgrade + TextFrame, Bad},
        {"an upgrade and a ping behind it", LiveUpgrade + QByteArray("\x89\x80\x01\x02\x03\x04", 6),
         Bad},
        {"an upgrade of HTTP/1.0 without Host", http10, Bad},
        {"an upgrade of HTTP/1.0",
         QByteArray(http10).replace("\r\n\r\n", "\r\nHost: 127.0.0.1\r\n\r\n"), Bad},
        {"an empty key before a real one",
         QByteArray(LiveUpgrade)
             .replace("Sec-WebSocket-Key:", "Sec-WebSocket-Key:\r\nSec-WebSocket-Key:"),
         Bad},
        {"two versions", withHeaders(LiveUpgrade, "Sec-WebSocket-Version: 8"), Bad},
        {"two Upgrade headers", withHeaders(LiveUpgrade, "Upgrade: h2c"), Bad},
        {"an upgrade without Connection: Upgrade",
         QByteArray(LiveUpgrade).replace("Connection: Upgrade", "Connection: keep-alive"), Bad},
        {"an upgrade to another protocol",
         QByteArray(LiveUpgrade).replace("Upgrade: websocket", "Upgrade: h2c"), Bad},
        {"an upgrade to the page after two lengths",
         "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\nContent-Length: 5\r\n\r\n" +
             QByteArray(LiveUpgrade).replace("/live", "/"),
         Bad},
        {"a foreign Origin, then ours",
         withHeaders(LiveUpgrade, "Origin: http://evil.example\r\nOrigin: http://127.0.0.1"), Bad},
        {"our Origin, then a foreign one",
         withHeaders(LiveUpgrade, "Origin: http://127.0.0.1\r\nOrigin: http://evil.example"), Bad},
        {"two pipelined GETs", Page + Page, Bad},
        {"a folded Host", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n evil.example\r\n\r\n", Bad},
        {"a folded Origin", withHeaders(Page, "X-A: b\r\n Origin: http://evil.example"), Bad},
        {"a line without a colon", withHeaders(Page, "Origin http://evil.example"), Bad},
        {"an upgrade to the live channel, then a request in the body",
         withHeaders(LiveUpgrade, "Content-Length: 4") + "abcd", Bad},
        {"the live channel by its full address",
         QByteArray(LiveUpgrade).replace("GET /live", "GET http://127.0.0.1:" + port + "/live"),
         Bad},
    };
    constexpr std::size_t Times = 16; // each, so that a line a request shows
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QByteArray& reply : untilClosed(std::vector<QByteArray>(Times, c.request))) {
            EXPECT_EQ(statusLine(reply), c.status) << reply.left(200).toStdString();
            EXPECT_EQ(reply.count("HTTP/1.1 "), 1) << "one answer:\n" << reply.toStdString();
        }
        EXPECT_EQ(standardError.text(), "");
        EXPECT_EQ(server->liveClients(), 0);
    }
    EXPECT_EQ(statusLine(scoreboard_clients::exchange(this->port(), Page)), Ok);
    // A live client whose page closes it goes without a word too.
    {
        RawLiveClient client(this->port());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !client.texts.isEmpty(); }, Wait));
        client.send(Opcode::Close, QByteArray("\x03\xe8", 2));
        EXPECT_TRUE(QTest::qWaitFor([&] { return server->liveClients() == 0; }, Wait));
    }
    QTest::qWait(200);
    EXPECT_EQ(standardError.text(), "");
}

// An upgrade with more bytes behind it in the same packet was answered and
// its client kept for ever, whether it went or not: three objects a
// connection, never freed. However many come, the server is back to what
// it held.
TEST_F(ScoreboardGate, LeavesNothingBehindAfterAnUpgradeWithMoreBytes) {
    start(fromOneDevice());
    QTest::qWait(100);
    const int before = objects();
    const long residentBefore = residentKiB();
    const std::vector<QByteArray> trailing = {Page, "xxxx", TextFrame, "\r\n\r\n\r\n x"};
    constexpr int Connections = 1500;
    QElapsedTimer clock;
    clock.start();
    constexpr int AtOnce = 16;
    for (int first = 0; first < Connections; first += AtOnce) {
        std::vector<QByteArray> requests;
        for (int i = first; i < first + AtOnce; ++i)
            requests.push_back(LiveUpgrade + trailing[std::size_t(i) % trailing.size()]);
        // Each client goes once it has its answer, as the red team's did.
        for (const QByteArray& reply : scoreboard_clients::exchangeAll(port(), requests))
            EXPECT_EQ(statusLine(reply), Bad);
    }
    const qint64 elapsedMs = clock.elapsed();
    EXPECT_TRUE(QTest::qWaitFor([&] { return objects() <= before; }, Wait))
        << objects() - before << " objects more after " << Connections << " connections";
    EXPECT_EQ(server->liveClients(), 0);
    std::cout << "[ figures  ] " << Connections << " upgrades with bytes behind them in "
              << elapsedMs << " ms: " << objects() - before << " objects and "
              << (residentKiB() - residentBefore) << " KiB resident more" << std::endl;
    // The server still takes a live client and frees it once it goes.
    {
        RawLiveClient client(port());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !client.texts.isEmpty(); }, Wait));
        EXPECT_EQ(server->liveClients(), 1);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return objects() <= before; }, Wait));
}

// The page never pings: a client that does is closed at its first ping,
// however it reads, and whatever waits for it is freed; the others go on.
// Without that, 64 clients that pinged and never read had their pongs
// queued without bound (42 MB grew to 773 MB).
TEST_F(ScoreboardGate, ClosesLiveClientsThatPingAndNeverRead) {
    start(fromOneDevice());
    RawLiveClient listener(port());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !listener.texts.isEmpty(); }, Wait));
    constexpr int Pingers = 32;
    std::vector<std::unique_ptr<QTcpSocket>> pingers;
    for (int i = 0; i < Pingers; ++i)
        pingers.push_back(scoreboard_clients::neverReadingLiveClient(port()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->liveClients() == 1 + Pingers; }, Wait));
    const long residentBefore = residentKiB();
    // Pings of the most a control frame may carry, masked as a browser's.
    QByteArray ping("\x89\xfd\x00\x00\x00\x00", 6);
    ping += QByteArray(125, 'p');
    const QByteArray pings = ping.repeated(200);
    int rounds = 0;
    const auto closed = [&] {
        return std::all_of(pingers.begin(), pingers.end(), [](const auto& socket) {
            return socket->state() == QAbstractSocket::UnconnectedState;
        });
    };
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto& socket : pingers)
                if (socket->state() == QAbstractSocket::ConnectedState)
                    socket->write(pings);
            ++rounds;
            QTest::qWait(5);
            return closed();
        },
        Wait))
        << "a client that pings is still open after " << rounds << " rounds";
    EXPECT_TRUE(QTest::qWaitFor([&] { return server->liveClients() == 1; }, Wait));
    std::cout << "[ figures  ] " << Pingers << " clients that ping and never read: closed after "
              << rounds << " rounds of 200 pings each; resident memory "
              << (residentKiB() - residentBefore) << " KiB more" << std::endl;
    server->publish(R"({"version":2})");
    EXPECT_TRUE(QTest::qWaitFor([&] { return listener.texts.back() == R"({"version":2})"; }, Wait));
    EXPECT_TRUE(listener.open());
}

// Every address of this machine is one device: any local user can bind all
// of 127.0.0.0/8. Four of its addresses, sixteen live clients each, get
// sixteen places between them, and leave the other 48 to the room.
TEST_F(ScoreboardGate, CountsTheLoopbackRangeAsOneDevice) {
    Limits limits;
    start(limits);
    std::list<RawLiveClient> clients;
    for (int address = 0; address < 4; ++address)
        for (int i = 0; i < limits.connectionsPerDevice; ++i)
            clients.emplace_back(port(), loopback(address));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::all_of(clients.begin(), clients.end(),
                               [](const RawLiveClient& c) { return !c.status.isEmpty(); });
        },
        Wait));
    EXPECT_EQ(server->liveClients(), limits.connectionsPerDevice);
    const auto refused = std::count_if(clients.begin(), clients.end(), [](const RawLiveClient& c) {
        return c.status == "HTTP/1.1 503 Service Unavailable";
    });
    EXPECT_EQ(refused, 3 * limits.connectionsPerDevice);
    EXPECT_EQ(statusLine(scoreboard_clients::exchange(port(), Page)),
              "HTTP/1.1 503 Service Unavailable")
        << "127.0.0.1 is the same device";
}

TEST(DeviceOf, NamesTheDeviceOfAnAddress) {
    using scoreboard::deviceOf;
    struct Case {
        const char* what;
        const char* first;
        const char* second;
        bool loopbackIsOneDevice;
        bool same;
    };
    const Case cases[] = {
        {"two loopback addresses", "127.0.0.1", "127.0.0.5", true, true},
        {"the far end of the range", "127.0.0.1", "127.255.254.253", true, true},
        {"IPv6 loopback", "127.0.0.1", "::1", true, true},
        {"mapped loopback", "::ffff:127.0.0.9", "127.0.0.2", true, true},
        {"mapped and plain", "::ffff:192.0.2.7", "192.0.2.7", true, true},
        {"mapped and plain, loopback apart", "::ffff:127.0.0.3", "127.0.0.3", false, true},
        {"two addresses of the room", "192.0.2.7", "192.0.2.8", true, false},
        {"loopback and the room", "127.0.0.1", "192.0.2.7", true, false},
        {"a loopback address each", "127.0.0.2", "127.0.0.3", false, false},
        {"a link-local address on two interfaces", "fe80::1%1", "fe80::1%2", true, true},
        {"two IPv6 addresses", "2001:db8::1", "2001:db8::2", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QHostAddress first =
            deviceOf(QHostAddress(QString::fromLatin1(c.first)), c.loopbackIsOneDevice);
        const QHostAddress second =
            deviceOf(QHostAddress(QString::fromLatin1(c.second)), c.loopbackIsOneDevice);
        EXPECT_EQ(first == second, c.same)
            << first.toString().toStdString() << " " << second.toString().toStdString();
    }
}

// The last free places are kept for devices that hold few. Two devices take
// their sixteen each and a third ten, leaving 22: a fourth gets six, up to
// the kept sixteen, and no more, as it holds more than a browser needs for
// the page; the next devices get what a browser needs; and a device that
// had none yet still loads the page and opens its live channel. Each
// loopback address plays a device of its own.
TEST_F(ScoreboardGate, KeepsTheLastPlacesForDevicesThatHoldFew) {
    Limits limits;
    limits.loopbackIsOneDevice = false;
    start(limits);
    std::list<RawLiveClient> clients;
    const auto admitted = [&](int device, int tries) {
        std::vector<RawLiveClient*> these;
        for (int i = 0; i < tries; ++i)
            these.push_back(&clients.emplace_back(port(), loopback(device)));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return std::all_of(these.begin(), these.end(),
                                   [](const RawLiveClient* c) { return !c->status.isEmpty(); });
            },
            Wait));
        return int(std::count_if(these.begin(), these.end(),
                                 [](const RawLiveClient* c) { return c->upgraded(); }));
    };
    // One after the other, so that each device's count is its own.
    const int share = limits.connectionsPerDevice;
    const int newcomer = limits.newcomerConnections;
    EXPECT_EQ(admitted(0, share), share);
    EXPECT_EQ(admitted(1, share), share);
    EXPECT_EQ(admitted(2, 10), 10);
    const int free = limits.connections - 2 * share - 10;
    EXPECT_EQ(admitted(3, share), free - limits.keptPlaces) << "up to the kept places";
    EXPECT_EQ(admitted(4, share), newcomer);
    EXPECT_EQ(admitted(5, share), newcomer);
    EXPECT_EQ(admitted(0, 1), 0) << "a device that holds its share";
    const std::vector<QByteArray> pages = scoreboard_clients::exchangeAll(
        port(),
        {Page, QByteArray(Page).replace("GET /", "GET /scoreboard.css"),
         QByteArray(Page).replace("GET /", "GET /scoreboard.js")},
        {loopback(6)});
    for (const QByteArray& reply : pages)
        EXPECT_EQ(statusLine(reply), Ok) << "a newcomer's page";
    EXPECT_EQ(admitted(6, 1), 1) << "a newcomer's live channel";
    EXPECT_EQ(server->liveClients(), limits.connections - limits.keptPlaces + 2 * newcomer + 1);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
