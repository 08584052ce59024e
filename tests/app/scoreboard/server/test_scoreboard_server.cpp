// The standings page's server on a real port: what it answers, what it
// refuses, and how it treats its live clients.
#include "scoreboard/server/ScoreboardServer.h"
#include "support/ScoreboardClients.h"
#include "support/StandardError.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <iostream>
#include <list>
#include <memory>
#include <vector>

using scoreboard::Limits;
using scoreboard::Server;
using scoreboard_clients::answerComplete;
using scoreboard_clients::connectFrom;
using scoreboard_clients::headerOf;
using scoreboard_clients::loopback;
using scoreboard_clients::Opcode;
using scoreboard_clients::RawLiveClient;
using scoreboard_clients::statusLine;
using scoreboard_clients::untilClosed;
using scoreboard_clients::Wait;

namespace {

class ScoreboardServer : public ::testing::Test {
protected:
    void start(Limits limits = Limits{}) {
        server = std::make_unique<Server>(limits);
        // Port 0: the system picks a free one, which port() reads back.
        const scoreboard::Listening listening = server->listen(QStringLiteral("127.0.0.1"), 0);
        ASSERT_TRUE(server->isListening()) << listening.reason.toStdString();
        ASSERT_NE(server->port(), 0);
        ASSERT_EQ(listening.pages,
                  QStringList{QStringLiteral("http://127.0.0.1:%1/").arg(server->port())});
    }

    QByteArray exchange(const QByteArray& request) {
        return scoreboard_clients::exchange(server->port(), request);
    }

    std::unique_ptr<QWebSocket> live(const QString& path = QStringLiteral("/live")) {
        auto socket = std::make_unique<QWebSocket>();
        messages.push_back({});
        auto* received = &messages.back();
        QObject::connect(socket.get(), &QWebSocket::textMessageReceived,
                         [received](const QString& text) { received->append(text); });
        socket->open(QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(server->port()).arg(path)));
        return socket;
    }

    std::unique_ptr<Server> server;
    std::list<QStringList> messages; // per live client, in order of opening
};

TEST_F(ScoreboardServer, AnswersOnlyThePageWithGetAndHead) {
    start();
    struct Case {
        const char* what;
        QByteArray request;
        QByteArray status;
        QByteArray contains;    // in the reply
        QByteArray header = {}; // a header the reply has, with its value
        QByteArray value = {};
    };
    const Case cases[] = {
        {"the page", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 200 OK",
         "<html lang=\"de\">"},
        {"its script", "GET /scoreboard.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 200 OK",
         "textContent"},
        {"its style", "GET /scoreboard.css HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 200 OK",
         "", "Content-Type", "text/css; charset=utf-8"},
        {"POST", "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\nab",
         "HTTP/1.1 405 Method Not Allowed", "", "Allow", "GET, HEAD"},
        {"PUT", "PUT /x HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n",
         "HTTP/1.1 405 Method Not Allowed", "", "Allow", "GET, HEAD"},
        {"DELETE", "DELETE / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
         "HTTP/1.1 405 Method Not Allowed", ""},
        {"an unknown path", "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
         "HTTP/1.1 404 Not Found", ""},
        {"no file system behind it", "GET /../../etc/passwd HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
         "HTTP/1.1 404 Not Found", ""},
        {"an encoded way out", "GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
         "HTTP/1.1 404 Not Found", ""},
        {"a resource path", "GET /:/scoreboard/index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
         "HTTP/1.1 404 Not Found", ""},
        {"the live channel without upgrade", "GET /live HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
         "HTTP/1.1 400 Bad Request", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray reply = exchange(c.request);
        EXPECT_EQ(statusLine(reply), c.status) << reply.left(300).toStdString();
        EXPECT_TRUE(reply.contains(c.contains)) << reply.left(300).toStdString();
        if (!c.header.isEmpty()) {
            EXPECT_EQ(headerOf(reply, c.header), c.value) << reply.left(300).toStdString();
        }
        EXPECT_FALSE(reply.contains("root:")) << "a file of the machine";
    }
    // HEAD: the headers of GET, the length of the body it leaves out.
    const QByteArray get = exchange("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const QByteArray head = exchange("HEAD / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(statusLine(head), "HTTP/1.1 200 OK");
    EXPECT_TRUE(head.endsWith("\r\n\r\n")) << "HEAD has no body";
    EXPECT_EQ(headerOf(head, "Content-Length"), headerOf(get, "Content-Length"));
    EXPECT_EQ(headerOf(get, "Content-Length").toLongLong(),
              get.size() - (get.indexOf("\r\n\r\n") + 4));
    for (const QByteArray& reply : {get, head})
        EXPECT_EQ(reply.toLower().count("content-length:"), 1) << reply.toStdString();
}

TEST_F(ScoreboardServer, RefusesMalformedAndOversizedRequestsAndGoesOn) {
    start();
    const std::vector<scoreboard_clients::BadRequest> cases = scoreboard_clients::badRequests();
    for (const scoreboard_clients::BadRequest& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(statusLine(exchange(c.request)), c.status);
    }
    for (std::size_t i = 0; i < 200; ++i)
        exchange(cases[i % cases.size()].request);
    EXPECT_EQ(statusLine(exchange("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")), "HTTP/1.1 200 OK");
}

TEST_F(ScoreboardServer, ClosesIdleConnections) {
    Limits limits;
    limits.idleMilliseconds = 300;
    limits.requestMilliseconds = 300;
    start(limits);
    QTcpSocket silent;
    silent.connectToHost(QHostAddress::LocalHost, server->port());
    ASSERT_TRUE(silent.waitForConnected(Wait));
    QTcpSocket halfway;
    halfway.connectToHost(QHostAddress::LocalHost, server->port());
    ASSERT_TRUE(halfway.waitForConnected(Wait));
    halfway.write(scoreboard_clients::HalfRequest);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return silent.state() == QAbstractSocket::UnconnectedState &&
                   halfway.state() == QAbstractSocket::UnconnectedState;
        },
        Wait));
    // A live client is not idle while it only listens.
    auto client = live();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->liveClients() == 1; }, Wait));
    QTest::qWait(600);
    EXPECT_EQ(client->state(), QAbstractSocket::ConnectedState);
}

TEST_F(ScoreboardServer, LiveClientsGetTheWholeStateAtOnceAndEveryChange) {
    start();
    server->publish(R"({"version":1,"rows":[]})");
    auto first = live();
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages.front().size() == 1; }, Wait));
    EXPECT_EQ(messages.front().front(), R"({"version":1,"rows":[]})");

    const QByteArray markup = R"({"version":2,"driver":"<img src=x onerror=alert(1)>"})";
    server->publish(markup);
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages.front().size() == 2; }, Wait));
    EXPECT_EQ(messages.front().back(), QString::fromUtf8(markup));

    auto second = live();
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages.back().size() == 1; }, Wait));
    EXPECT_EQ(messages.back().front(), QString::fromUtf8(markup)) << "the current state";

    // Only the live channel upgrades.
    auto elsewhere = live(QStringLiteral("/other"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return elsewhere->state() == QAbstractSocket::UnconnectedState; }, Wait));
    EXPECT_EQ(server->liveClients(), 2);
    first->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return server->liveClients() == 1; }, Wait));
}

TEST_F(ScoreboardServer, SixtyFourClientsAtMostTheNextGets503) {
    Limits limits;
    limits.connectionsPerDevice = limits.connections; // all come from 127.0.0.1
    limits.keptPlaces = 0;
    start(limits);
    server->publish(R"({"version":1})");
    std::vector<std::unique_ptr<QWebSocket>> clients;
    for (int i = 0; i < 64; ++i)
        clients.push_back(live());
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->liveClients() == 64; }, Wait));
    EXPECT_EQ(statusLine(exchange("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")),
              "HTTP/1.1 503 Service Unavailable");
    auto refused = live();
    QTest::qWait(300);
    EXPECT_NE(refused->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(server->liveClients(), 64);

    clients.front()->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->liveClients() == 63; }, Wait));
    EXPECT_EQ(statusLine(exchange("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")), "HTTP/1.1 200 OK");
}

// A client that stops reading is dropped once its data stops going out,
// rather than buffered without bound; the others keep getting every state.
TEST_F(ScoreboardServer, DropsAClientThatNeverReads) {
    Limits limits;
    limits.pendingBytes = 64 * 1024;
    start(limits);
    const auto stuck = scoreboard_clients::neverReadingLiveClient(server->port());
    ASSERT_EQ(stuck->state(), QAbstractSocket::ConnectedState);
    auto reading = live();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->liveClients() == 2; }, Wait));

    // States as fast as a reader on this machine takes them, until the
    // kernel's buffers towards the stuck client are full.
    const QByteArray big = "{\"pad\":\"" + QByteArray(20000, 'x') + "\"}";
    int published = 0;
    for (; published < 3000 && server->liveClients() == 2; ++published) {
        server->publish(big);
        QTest::qWait(1);
    }
    EXPECT_EQ(server->liveClients(), 1) << "after " << published << " states";
    server->publish(R"({"last":true})");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !messages.back().isEmpty() && messages.back().back() == R"({"last":true})"; },
        Wait));
}

// With the program's own bound, what a client that never reads costs is the
// kernel's buffers towards it and a quarter of a MiB of the server's. The
// kernel's share is measured beside it, with a server that keeps 64 KiB.
TEST_F(ScoreboardServer, DropsAClientThatNeverReadsAtAQuarterOfAMiB) {
    constexpr qint64 MiB = 1 << 20;
    const auto publishedUntilDropped = [this](const Limits& limits) {
        start(limits);
        const auto stuck = scoreboard_clients::neverReadingLiveClient(server->port());
        EXPECT_TRUE(QTest::qWaitFor([&] { return server->liveClients() == 1; }, Wait));
        const QByteArray big = "{\"pad\":\"" + QByteArray(50000, 'x') + "\"}";
        qint64 published = 0;
        while (published < 64 * MiB && server->liveClients() == 1) {
            server->publish(big);
            published += big.size();
            QTest::qWait(1);
        }
        EXPECT_EQ(server->liveClients(), 0) << "after " << published / MiB << " MiB";
        return published;
    };
    Limits little;
    little.pendingBytes = 64 * 1024;
    const qint64 kernel = publishedUntilDropped(little);
    const qint64 ours = publishedUntilDropped(Limits{});
    std::cout << "[ figures  ] a client that never reads was dropped after " << ours / 1024
              << " KiB, with 64 KiB kept for it after " << kernel / 1024 << " KiB" << std::endl;
    EXPECT_LT(ours - kernel, MiB) << "the server kept much more than 256 KiB for it";
}

// The page sends nothing on its live channel. Qt would take a message of up
// to 2 GiB from each client and hold it whole; a client that talks is closed
// at the first frame longer than a page would ever send, while the others
// go on.
TEST_F(ScoreboardServer, ClosesALiveClientThatTalks) {
    start();
    server->publish(R"({"version":1})");
    auto talker = live();
    auto listener = live();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return talker->state() == QAbstractSocket::ConnectedState &&
                   listener->state() == QAbstractSocket::ConnectedState;
        },
        Wait));
    QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeNormal;
    QObject::connect(talker.get(), &QWebSocket::disconnected, [&] { code = talker->closeCode(); });
    talker->sendBinaryMessage(QByteArray(64 * 1024, 'x'));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return talker->state() == QAbstractSocket::UnconnectedState; }, Wait));
    EXPECT_EQ(code, QWebSocketProtocol::CloseCodeTooMuchData);
    EXPECT_TRUE(QTest::qWaitFor([&] { return server->liveClients() == 1; }, Wait));
    server->publish(R"({"version":2})");
    EXPECT_TRUE(QTest::qWaitFor([&] { return messages.back().size() == 2; }, Wait));
    EXPECT_EQ(listener->state(), QAbstractSocket::ConnectedState);
}

TEST_F(ScoreboardServer, SaysWhyItCannotListen) {
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost));
    using Refusal = scoreboard::Listening::Refusal;
    struct Case {
        const char* what;
        QString address;
        int port;
        Refusal refusal;
    };
    const Case cases[] = {
        {"a port in use", "127.0.0.1", taken.serverPort(), Refusal::PortInUse},
        {"not an address", "tracklaptop", 8132, Refusal::InvalidAddress},
        {"an address of another machine", "192.0.2.7", 8132, Refusal::AddressNotHere},
        {"a port below 0", "127.0.0.1", -1, Refusal::InvalidPort},
        {"a port above 65535", "127.0.0.1", 65536, Refusal::InvalidPort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Server refused;
        const scoreboard::Listening listening = refused.listen(c.address, c.port);
        EXPECT_EQ(listening.refusal, c.refusal) << listening.reason.toStdString();
        EXPECT_TRUE(listening.pages.isEmpty());
        EXPECT_FALSE(refused.isListening());
    }
}

TEST_F(ScoreboardServer, OnEveryAddressNamesEachNonLoopbackAddress) {
    Server open;
    const QStringList lines = open.listen(QStringLiteral("0.0.0.0"), 0).pages;
    ASSERT_TRUE(open.isListening());
    ASSERT_FALSE(lines.isEmpty());
    for (const QString& line : lines) {
        EXPECT_TRUE(line.startsWith(QStringLiteral("http://"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("0.0.0.0"))) << line.toStdString();
        EXPECT_TRUE(line.endsWith(QStringLiteral(":%1/").arg(open.port()))) << line.toStdString();
    }
    // The addresses the other devices use; this machine's own loopback
    // address only on a machine without any other.
    QStringList expected;
    for (const QHostAddress& address : QNetworkInterface::allAddresses())
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            expected.append(
                QStringLiteral("http://%1:%2/").arg(address.toString()).arg(open.port()));
    if (expected.isEmpty())
        expected.append(QStringLiteral("http://127.0.0.1:%1/").arg(open.port()));
    EXPECT_EQ(lines, expected);

    // A phone asks for the page by the machine's address on the network:
    // every address of the machine is its own host name.
    const QByteArray port = QByteArray::number(open.port());
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        QHostAddress plain = address;
        plain.setScopeId(QString());
        const QByteArray host = address.protocol() == QAbstractSocket::IPv6Protocol
                                    ? "[" + plain.toString().toLatin1() + "]"
                                    : plain.toString().toLatin1();
        SCOPED_TRACE(host.toStdString());
        EXPECT_EQ(statusLine(scoreboard_clients::exchange(
                      open.port(), "GET / HTTP/1.1\r\nHost: " + host + ":" + port + "\r\n\r\n")),
                  "HTTP/1.1 200 OK");
    }
    EXPECT_EQ(statusLine(scoreboard_clients::exchange(
                  open.port(), "GET / HTTP/1.1\r\nHost: evil.example:" + port + "\r\n\r\n")),
              "HTTP/1.1 421 Misdirected Request");
}

// A request has its time from its first byte on, however slowly the rest of
// it comes: a byte every few seconds must not hold a place for ever.
TEST_F(ScoreboardServer, ClosesARequestNotCompleteInTimeHoweverSlowlyItComes) {
    Limits limits;
    limits.idleMilliseconds = 5000;
    limits.requestMilliseconds = 500;
    start(limits);
    struct Case {
        const char* what;
        QByteArray opening;
        char drip; // a byte of it every 50 ms after the opening
    };
    const Case cases[] = {
        {"a head that never ends", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ", 'a'},
        {"a POST body", "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000\r\n\r\n", 'b'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto slow = connectFrom(server->port());
        ASSERT_TRUE(slow->waitForConnected(Wait));
        QElapsedTimer sinceFirstByte;
        sinceFirstByte.start();
        slow->write(c.opening);
        const bool closed = QTest::qWaitFor(
            [&] {
                if (slow->state() != QAbstractSocket::ConnectedState)
                    return true;
                slow->write(QByteArray(1, c.drip));
                QTest::qWait(50);
                return false;
            },
            4000);
        EXPECT_TRUE(closed) << "still open after " << sinceFirstByte.elapsed() << " ms";
        EXPECT_GE(sinceFirstByte.elapsed(), 450) << "closed before its time";
        EXPECT_LE(sinceFirstByte.elapsed(), 2000);
        EXPECT_EQ(slow->readAll(), QByteArray()) << "an answer to half a request";
    }
    // A request that comes in pieces but within its time is answered: its
    // bytes count once each, not once per piece that follows.
    const QByteArray padded =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + QByteArray(8000, 'p') + "\r\n\r\n";
    const auto pieces = connectFrom(server->port());
    ASSERT_TRUE(pieces->waitForConnected(Wait));
    for (qsizetype at = 0; at < padded.size(); at += 500) {
        pieces->write(padded.mid(at, 500));
        QTest::qWait(10);
    }
    QByteArray reply;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            reply += pieces->readAll();
            return answerComplete(padded, reply);
        },
        Wait));
    EXPECT_EQ(statusLine(reply), "HTTP/1.1 200 OK");
}

// The program's own limits, in real time: a connection that says nothing
// and a request that never completes are both closed after 10 s.
TEST_F(ScoreboardServer, TheDefaultLimitsCloseAfterTenSeconds) {
    start();
    const auto silent = connectFrom(server->port());
    const auto slow = connectFrom(server->port());
    ASSERT_TRUE(silent->waitForConnected(Wait));
    ASSERT_TRUE(slow->waitForConnected(Wait));
    QElapsedTimer clock;
    clock.start();
    slow->write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
    qint64 silentClosedMs = -1;
    qint64 slowClosedMs = -1;
    (void)QTest::qWaitFor(
        [&] {
            if (silentClosedMs < 0 && silent->state() != QAbstractSocket::ConnectedState)
                silentClosedMs = clock.elapsed();
            if (slowClosedMs < 0 && slow->state() != QAbstractSocket::ConnectedState)
                slowClosedMs = clock.elapsed();
            if (slowClosedMs < 0)
                slow->write("s"); // a byte a second
            QTest::qWait(1000);
            return silentClosedMs >= 0 && slowClosedMs >= 0;
        },
        16000);
    EXPECT_GE(silentClosedMs, 9000) << "the silent connection";
    EXPECT_LE(silentClosedMs, 12500) << "the silent connection (-1: still open)";
    EXPECT_GE(slowClosedMs, 9000) << "the slow request";
    EXPECT_LE(slowClosedMs, 12500) << "the slow request (-1: still open)";
}

// Every answer says "Connection: close", and the connection is closed right
// after it, long before the idle close; nothing follows the answer.
TEST_F(ScoreboardServer, ClosesTheConnectionAfterEachAnswer) {
    start();
    const QByteArray host = "Host: 127.0.0.1\r\n";
    struct Case {
        const char* what;
        QByteArray request;
        QByteArray status;
        bool body; // the body Content-Length announces follows; else none
    };
    const Case cases[] = {
        {"asked to close", "GET / HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n",
         "HTTP/1.1 200 OK", true},
        {"asked to keep it", "GET / HTTP/1.1\r\n" + host + "Connection: keep-alive\r\n\r\n",
         "HTTP/1.1 200 OK", true},
        {"HEAD of the page", "HEAD / HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 200 OK", false},
        {"HEAD of an unknown path", "HEAD /nowhere HTTP/1.1\r\n" + host + "\r\n",
         "HTTP/1.1 404 Not Found", false},
        {"GET of an unknown path", "GET /nowhere HTTP/1.1\r\n" + host + "\r\n",
         "HTTP/1.1 404 Not Found", true},
        {"HEAD of the live channel", "HEAD /live HTTP/1.1\r\n" + host + "\r\n",
         "HTTP/1.1 400 Bad Request", false},
        // The parser would take it whole; the gate refused it first.
        {"a complete request too large",
         "GET / HTTP/1.1\r\n" + host + "X-Big: " + QByteArray(20000, 'a') + "\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QElapsedTimer clock;
        clock.start();
        const QByteArray reply = untilClosed(server->port(), c.request, 3000);
        EXPECT_LT(clock.elapsed(), 3000);
        EXPECT_EQ(statusLine(reply), c.status);
        EXPECT_EQ(reply.count("HTTP/1.1 "), 1) << "one answer only:\n" << reply.toStdString();
        const qsizetype end = reply.indexOf("\r\n\r\n") + 4;
        const qsizetype length = headerOf(reply, "Content-Length").toLongLong();
        EXPECT_EQ(reply.size() - end, c.body ? length : 0) << reply.toStdString();
    }
}

// A browser names the host it asked for and the page that opens a channel:
// only the machine's own names and the page's own origin are answered, so a
// name that another site rebound to this address reads nothing.
TEST_F(ScoreboardServer, AnswersOnlyItsOwnHostNamesAndItsOwnPage) {
    start();
    const QByteArray port = QByteArray::number(server->port());
    const QByteArray own = "127.0.0.1:" + port;
    const auto get = [](const QByteArray& headers, const QByteArray& version = "HTTP/1.1") {
        return "GET / " + version + "\r\n" + headers + "\r\n";
    };
    const auto upgrade = [](const QByteArray& headers) {
        return "GET /live HTTP/1.1\r\n" + headers +
               "Upgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    };
    const QByteArray ok = "HTTP/1.1 200 OK";
    const QByteArray upgraded = "HTTP/1.1 101 Switching Protocols";
    const QByteArray misdirected = "HTTP/1.1 421 Misdirected Request";
    const QByteArray forbidden = "HTTP/1.1 403 Forbidden";
    const QByteArray bad = "HTTP/1.1 400 Bad Request";
    const QByteArray machine = QHostInfo::localHostName().toLatin1();
    struct Case {
        const char* what;
        QByteArray request;
        QByteArray status;
    };
    const Case cases[] = {
        {"the address", get("Host: 127.0.0.1\r\n"), ok},
        {"the address and port", get("Host: " + own + "\r\n"), ok},
        {"localhost", get("Host: localhost\r\n"), ok},
        {"localhost in capitals, with the port", get("Host: LOCALHOST:" + port + "\r\n"), ok},
        {"the machine's name", get("Host: " + machine + ":" + port + "\r\n"), ok},
        {"the other loopback address", get("Host: [::1]:" + port + "\r\n"), ok},
        {"no Host from HTTP/1.0", get("", "HTTP/1.0"), ok},
        {"no Host from HTTP/1.1", get(""), bad},
        {"a rebound name", get("Host: evil.example:" + port + "\r\n"), misdirected},
        {"a rebound name without the port", get("Host: evil.example\r\n"), misdirected},
        {"localhost as part of another name", get("Host: localhost.evil.example\r\n"), misdirected},
        {"a relay's port", get("Host: 127.0.0.1:1\r\n"), ok},
        {"a port that is no number", get("Host: 127.0.0.1:x\r\n"), misdirected},
        {"an empty name", get("Host: :" + port + "\r\n"), misdirected},
        {"another address", get("Host: 192.0.2.7\r\n"), misdirected},
        {"a rebound name in a head of bare line feeds", "GET / HTTP/1.1\nHost: evil.example\n\n",
         misdirected},
        {"a rebound name in a head ended by LF CR LF", "GET / HTTP/1.1\r\nHost: evil.example\n\r\n",
         misdirected},
        {"two Host headers", get("Host: evil.example\r\nHost: 127.0.0.1\r\n"), bad},
        {"the live channel without a key",
         QByteArray(upgrade("Host: " + own + "\r\n")).replace("Sec-WebSocket-Key", "X-Key"), bad},
        {"the live channel in another version",
         QByteArray(upgrade("Host: " + own + "\r\n")).replace("Version: 13", "Version: 8"), bad},
        {"a rebound name behind a good request, as a second request",
         get("Host: 127.0.0.1\r\n") + get("Host: evil.example\r\n"), bad},
        {"a rebound name in a body is no request",
         "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 36\r\n\r\n" +
             get("Host: evil.example\r\n"),
         "HTTP/1.1 405 Method Not Allowed"},
        {"a body of unknown length",
         "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         "HTTP/1.1 501 Not Implemented"},
        {"the page's own origin", get("Host: " + own + "\r\nOrigin: http://" + own + "\r\n"), ok},
        {"another site's page", get("Host: " + own + "\r\nOrigin: http://evil.example\r\n"),
         forbidden},
        {"the live channel, no Origin", upgrade("Host: " + own + "\r\n"), upgraded},
        {"the live channel from its page",
         upgrade("Host: " + own + "\r\nOrigin: http://" + own + "\r\n"), upgraded},
        {"the live channel from another site",
         upgrade("Host: " + own + "\r\nOrigin: http://evil.example\r\n"), forbidden},
        {"the live channel from a sandboxed page", upgrade("Host: " + own + "\r\nOrigin: null\r\n"),
         forbidden},
        {"the live channel from the same name on another port",
         upgrade("Host: " + own + "\r\nOrigin: http://127.0.0.1:1\r\n"), forbidden},
        {"the live channel by a rebound name",
         upgrade("Host: evil.example:" + port + "\r\nOrigin: http://evil.example:" + port + "\r\n"),
         misdirected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray reply = exchange(c.request);
        EXPECT_EQ(statusLine(reply), c.status);
        if (c.status != ok && c.status != upgraded) {
            EXPECT_FALSE(reply.contains("<html")) << "the page to a refused request";
        }
    }
}

// One device takes at most a share of the places, whether with page loads,
// idle connections or live clients, so that the others in the room still
// get in. Each loopback address plays a device of its own.
TEST_F(ScoreboardServer, OneAddressTakesSixteenOfTheSixtyFourPlaces) {
    Limits limits;
    limits.loopbackIsOneDevice = false;
    start(limits);
    server->publish(R"({"version":1})");
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    std::list<RawLiveClient> lives;
    for (int i = 0; i < 8; ++i) {
        idle.push_back(connectFrom(server->port(), loopback(0)));
        ASSERT_TRUE(idle.back()->waitForConnected(Wait));
        lives.emplace_back(server->port(), loopback(0));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->liveClients() == 8; }, Wait));
    const QByteArray page = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    EXPECT_EQ(statusLine(scoreboard_clients::exchangeAll(server->port(), {page}, {loopback(0)})[0]),
              "HTTP/1.1 503 Service Unavailable")
        << "a seventeenth connection";
    RawLiveClient refused(server->port(), loopback(0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !refused.status.isEmpty(); }, Wait));
    EXPECT_EQ(refused.status, "HTTP/1.1 503 Service Unavailable");
    for (const QHostAddress& other : {loopback(1), QHostAddress(QHostAddress::LocalHost)}) {
        SCOPED_TRACE(other.toString().toStdString());
        EXPECT_EQ(statusLine(scoreboard_clients::exchangeAll(server->port(), {page}, {other})[0]),
                  "HTTP/1.1 200 OK");
    }
    EXPECT_EQ(server->liveClients(), 8);
    // A place given back is the device's again.
    idle.front()->abort();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return statusLine(scoreboard_clients::exchangeAll(
                       server->port(), {page}, {loopback(0)})[0]) == "HTTP/1.1 200 OK";
        },
        Wait));
}

// The page sends nothing on its live channel: a client that sends any data
// frame, however short, and even the first fragment of a message, is closed
// at once; so is one that pings, which a page never does. Pongs answer the
// server's pings: whoever sends them stays, however many bytes they make.
TEST_F(ScoreboardServer, ClosesALiveClientAtItsFirstMessage) {
    start();
    server->publish(R"({"version":1})");
    auto listener = live();
    struct Case {
        const char* what;
        Opcode opcode;
        QByteArray payload;
        bool final;
        int times;
        bool closed;
    };
    const Case cases[] = {
        {"a short text", Opcode::Text, "hi", true, 1, true},
        {"an empty text", Opcode::Text, "", true, 1, true},
        {"a short binary message", Opcode::Binary, "\x01", true, 1, true},
        {"the first small fragment of a text", Opcode::Text, "abc", false, 1, true},
        {"pongs, more bytes than a request may have", Opcode::Pong, QByteArray(100, 'p'), true, 300,
         false},
        {"pings", Opcode::Ping, "are you there", true, 20, true},
        {"one empty ping", Opcode::Ping, "", true, 1, true},
    };
    int version = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawLiveClient client(server->port());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !client.texts.isEmpty(); }, Wait));
        const int before = server->liveClients();
        for (int i = 0; i < c.times; ++i)
            client.send(c.opcode, c.payload, c.final);
        if (c.closed) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return client.closed(); }, Wait));
            EXPECT_TRUE(QTest::qWaitFor([&] { return server->liveClients() == before - 1; }, Wait));
        } else {
            QTest::qWait(300);
            EXPECT_TRUE(client.open());
        }
        const QString next = QStringLiteral("{\"version\":%1}").arg(++version);
        server->publish(next.toUtf8());
        EXPECT_TRUE(QTest::qWaitFor([&] { return messages.front().back() == next; }, Wait))
            << "the listener got every state";
        if (!c.closed) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return client.texts.back() == next; }, Wait))
                << "the client that only ponged got every state";
            EXPECT_TRUE(client.open());
        }
    }
    EXPECT_EQ(listener->state(), QAbstractSocket::ConnectedState);
}

// Refusals are many when someone tries: each is counted, and the count is
// said on standard error at most once an interval, in one line; Qt's own
// line per refused upgrade never comes.
TEST_F(ScoreboardServer, CountsRefusalsAndSaysSoOnceAnInterval) {
    Limits limits;
    limits.reportMilliseconds = 1500;
    const StandardErrorCapture standardError;
    start(limits);
    const QByteArray port = QByteArray::number(server->port());
    std::vector<QByteArray> requests;
    for (int i = 0; i < 10; ++i) {
        requests.push_back("GET / HTTP/1.1\r\nHost: evil.example\r\n\r\n");
        requests.push_back(
            QByteArray(scoreboard_clients::LiveUpgrade).replace("/live", "/elsewhere"));
        requests.push_back(QByteArray(scoreboard_clients::LiveUpgrade)
                               .replace("\r\n\r\n", "\r\nOrigin: http://evil.example\r\n\r\n"));
        requests.push_back("GARBAGE\r\n\r\n");
        requests.push_back(
            QByteArray(scoreboard_clients::LiveUpgrade).replace("Sec-WebSocket-Key", "X-Key"));
    }
    const std::vector<QHostAddress> from = {loopback(0), loopback(1), loopback(2), loopback(3)};
    QElapsedTimer clock;
    clock.start();
    for (const QByteArray& reply : scoreboard_clients::exchangeAll(server->port(), requests, from))
        EXPECT_NE(statusLine(reply), "HTTP/1.1 200 OK");
    if (clock.elapsed() < limits.reportMilliseconds) {
        EXPECT_EQ(standardError.text(), "") << "a line before the interval ended";
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !standardError.text().empty(); },
                                2 * limits.reportMilliseconds));
    QTest::qWait(2 * limits.reportMilliseconds); // nothing refused meanwhile: no more lines
    const QStringList lines =
        QString::fromStdString(standardError.text()).split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 1);
    EXPECT_LE(lines.size(), 2) << lines.join('\n').toStdString();
    int counted = 0;
    for (const QString& line : lines) {
        static const QRegularExpression said(
            QStringLiteral("^Anzeigetafel: (\\d+) Anfragen abgewiesen$"));
        const QRegularExpressionMatch match = said.match(line);
        EXPECT_TRUE(match.hasMatch()) << line.toStdString();
        counted += match.captured(1).toInt();
    }
    EXPECT_EQ(counted, int(requests.size()));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
