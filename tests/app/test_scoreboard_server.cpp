// The standings page's server on a real port: what it answers, what it
// refuses, and how it treats its live clients.
#include "ScoreboardClients.h"
#include "ScoreboardServer.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <vector>

using scoreboard::Limits;
using scoreboard::Server;
using scoreboard_clients::headerOf;
using scoreboard_clients::statusLine;
using scoreboard_clients::Wait;

namespace {

class ScoreboardServer : public ::testing::Test {
protected:
    void start(Limits limits = Limits{}) {
        server = std::make_unique<Server>(limits);
        // Port 0: the system picks a free one, which port() reads back.
        const QStringList lines = server->listen(QStringLiteral("127.0.0.1"), 0);
        ASSERT_TRUE(server->isListening()) << lines.join('\n').toStdString();
        ASSERT_NE(server->port(), 0);
        ASSERT_EQ(
            lines,
            QStringList{QStringLiteral("Anzeigetafel: http://127.0.0.1:%1/").arg(server->port())});
    }

    // Needs start() first: the port is read through the server pointer, which is null until then.
    QByteArray exchange(const QByteArray& request) {
        return scoreboard_clients::exchange(server->port(), request);
    }

    // Returns while the socket is still connecting, so callers wait for liveClients() or for a
    // first message before they rely on it. Each call adds a list to messages, even when the
    // server then refuses the client, so messages.back() belongs to the latest call and not to the
    // latest client that got in.
    std::unique_ptr<QWebSocket> live(const QString& path = QStringLiteral("/live")) {
        auto socket = std::make_unique<QWebSocket>();
        messages.push_back({});
        // A std::list leaves its elements where they are when it grows, so this pointer stays good
        // through later live() calls. In a vector the next push_back could move the lists and
        // leave the lambda writing to freed memory.
        auto* received = &messages.back();
        // No context object is given, so the connection lasts as long as the socket. Tests keep
        // their sockets in local variables, which are gone before the fixture's messages are.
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
        {"the page", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK", "<html lang=\"de\">"},
        {"its script", "GET /scoreboard.js HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK",
         "textContent"},
        {"its style", "GET /scoreboard.css HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK", "",
         "Content-Type", "text/css; charset=utf-8"},
        {"POST", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nab",
         "HTTP/1.1 405 Method Not Allowed", "", "Allow", "GET, HEAD"},
        {"PUT", "PUT /x HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n",
         "HTTP/1.1 405 Method Not Allowed", "", "Allow", "GET, HEAD"},
        {"DELETE", "DELETE / HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 405 Method Not Allowed", ""},
        {"an unknown path", "GET /index.html HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404 Not Found",
         ""},
        {"no file system behind it", "GET /../../etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n",
         "HTTP/1.1 404 Not Found", ""},
        {"an encoded way out", "GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n",
         "HTTP/1.1 404 Not Found", ""},
        {"a resource path", "GET /:/scoreboard/index.html HTTP/1.1\r\nHost: x\r\n\r\n",
         "HTTP/1.1 404 Not Found", ""},
        {"the live channel without upgrade", "GET /live HTTP/1.1\r\nHost: x\r\n\r\n",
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
    const QByteArray get = exchange("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    const QByteArray head = exchange("HEAD / HTTP/1.1\r\nHost: x\r\n\r\n");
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
    EXPECT_EQ(statusLine(exchange("GET / HTTP/1.1\r\nHost: x\r\n\r\n")), "HTTP/1.1 200 OK");
}

TEST_F(ScoreboardServer, ClosesIdleConnections) {
    Limits limits;
    limits.idleMilliseconds = 300;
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
    // Exactly one message, although the state was published before the client came: a newcomer is
    // sent the current state without waiting for the next change.
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages.front().size() == 1; }, Wait));
    EXPECT_EQ(messages.front().front(), R"({"version":1,"rows":[]})");

    // Must arrive unchanged. publish() passes markup on as plain text, neither escaped nor
    // stripped, so whatever shows it has to treat it as text.
    const QByteArray markup = R"({"version":2,"driver":"<img src=x onerror=alert(1)>"})";
    server->publish(markup);
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages.front().size() == 2; }, Wait));
    EXPECT_EQ(messages.front().back(), QString::fromUtf8(markup));

    auto second = live();
    // This client joined after version 2 and gets one message, not two: the server sends newcomers
    // the latest state and no history.
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages.back().size() == 1; }, Wait));
    EXPECT_EQ(messages.back().front(), QString::fromUtf8(markup)) << "the current state";

    // Only the live channel upgrades.
    auto elsewhere = live(QStringLiteral("/other"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return elsewhere->state() == QAbstractSocket::UnconnectedState; }, Wait));
    // The refused upgrade was not counted as a live client, and the two that were there before are
    // undisturbed.
    EXPECT_EQ(server->liveClients(), 2);
    first->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return server->liveClients() == 1; }, Wait));
}

TEST_F(ScoreboardServer, SixtyFourClientsAtMostTheNextGets503) {
    start();
    server->publish(R"({"version":1})");
    std::vector<std::unique_ptr<QWebSocket>> clients;
    for (int i = 0; i < 64; ++i)
        clients.push_back(live());
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->liveClients() == 64; }, Wait));
    EXPECT_EQ(statusLine(exchange("GET / HTTP/1.1\r\nHost: x\r\n\r\n")),
              "HTTP/1.1 503 Service Unavailable");
    auto refused = live();
    QTest::qWait(300);
    EXPECT_NE(refused->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(server->liveClients(), 64);

    clients.front()->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->liveClients() == 63; }, Wait));
    EXPECT_EQ(statusLine(exchange("GET / HTTP/1.1\r\nHost: x\r\n\r\n")), "HTTP/1.1 200 OK");
}

// A client that stops reading is dropped once its data stops going out,
// rather than buffered without bound; the others keep getting every state.
TEST_F(ScoreboardServer, DropsAClientThatNeverReads) {
    Limits limits;
    // The bound on what the server keeps for one client that does not take its data. Four unsent
    // states of the size used below, 80040 bytes, are already over these 65536.
    limits.pendingBytes = 64 * 1024;
    start(limits);
    const auto stuck = scoreboard_clients::neverReadingLiveClient(server->port());
    ASSERT_EQ(stuck->state(), QAbstractSocket::ConnectedState);
    // The stuck client was not opened with live() and has no list, so messages.back() below is
    // this reader's.
    auto reading = live();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->liveClients() == 2; }, Wait));

    // States as fast as a reader on this machine takes them, until the
    // kernel's buffers towards the stuck client are full.
    const QByteArray big = "{\"pad\":\"" + QByteArray(20000, 'x') + "\"}";
    int published = 0;
    // Ends when a client is dropped, or after 3000 states, about 60 MB in all. That cap makes a
    // server that never drops anyone fail the check below instead of looping for ever.
    for (; published < 3000 && server->liveClients() == 2; ++published) {
        server->publish(big);
        // Turns the event loop once per state, so the sockets can write and the reader can read.
        // Without it states would pile up for the reader too, and it could pass the bound like the
        // stuck client.
        QTest::qWait(1);
    }
    EXPECT_EQ(server->liveClients(), 1) << "after " << published << " states";
    server->publish(R"({"last":true})");
    // The reader may still be working through the big states, so this waits until the last text is
    // the newest. The empty check has to come first, as back() needs an element.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !messages.back().isEmpty() && messages.back().back() == R"({"last":true})"; },
        Wait));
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
    // Both must be connected before the talker sends, or the listener's place and first state
    // would not be settled when the counts are checked.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return talker->state() == QAbstractSocket::ConnectedState &&
                   listener->state() == QAbstractSocket::ConnectedState;
        },
        Wait));
    // Starts as a value other than the expected one, so the check below also fails if the
    // disconnected signal never comes.
    QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeNormal;
    QObject::connect(talker.get(), &QWebSocket::disconnected, [&] { code = talker->closeCode(); });
    talker->sendBinaryMessage(QByteArray(64 * 1024, 'x'));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return talker->state() == QAbstractSocket::UnconnectedState; }, Wait));
    // The code shows that the server said why in a close frame, rather than just cutting the
    // connection.
    EXPECT_EQ(code, QWebSocketProtocol::CloseCodeTooMuchData);
    EXPECT_TRUE(QTest::qWaitFor([&] { return server->liveClients() == 1; }, Wait));
    server->publish(R"({"version":2})");
    // Two messages: version 1 on joining and version 2 now. The listener was opened last, so
    // messages.back() is its list.
    EXPECT_TRUE(QTest::qWaitFor([&] { return messages.back().size() == 2; }, Wait));
    EXPECT_EQ(listener->state(), QAbstractSocket::ConnectedState);
}

TEST_F(ScoreboardServer, SaysWhyItCannotListen) {
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost));
    struct Case {
        const char* what;
        QString address;
        int port;
        QString line;
    };
    const Case cases[] = {
        {"a port in use", "127.0.0.1", taken.serverPort(),
         QStringLiteral("Anzeigetafel: Port %1 ist schon belegt").arg(taken.serverPort())},
        {"not an address", "tracklaptop", 8132, "Anzeigetafel: ungültige Adresse tracklaptop"},
        {"an address of another machine", "192.0.2.7", 8132,
         "Anzeigetafel: Adresse 192.0.2.7 gibt es auf diesem Rechner nicht"},
        {"a port below 0", "127.0.0.1", -1, "Anzeigetafel: ungültiger Port -1"},
        {"a port above 65535", "127.0.0.1", 65536, "Anzeigetafel: ungültiger Port 65536"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Server refused;
        EXPECT_EQ(refused.listen(c.address, c.port), QStringList{c.line});
        EXPECT_FALSE(refused.isListening());
    }
}

TEST_F(ScoreboardServer, OnEveryAddressNamesEachNonLoopbackAddress) {
    Server open;
    const QStringList lines = open.listen(QStringLiteral("0.0.0.0"), 0);
    ASSERT_TRUE(open.isListening());
    ASSERT_FALSE(lines.isEmpty());
    for (const QString& line : lines) {
        EXPECT_TRUE(line.startsWith(QStringLiteral("Anzeigetafel: http://"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("0.0.0.0"))) << line.toStdString();
        EXPECT_TRUE(line.endsWith(QStringLiteral(":%1/").arg(open.port()))) << line.toStdString();
    }
}

} // namespace

int main(int argc, char** argv) {
    // Sockets, timers and the waits need an application object for their event loop, so it is
    // created before the tests run and outlives them.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
