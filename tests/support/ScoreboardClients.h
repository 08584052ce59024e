// Clients of the standings page's server, for the suites that abuse it:
// raw requests and what comes back, the requests it must refuse, and a live
// client that never reads. The sockets belong to the calling thread, whose
// event loop runs while they wait: the server's own thread or another one.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <vector>

namespace scoreboard_clients {

constexpr int Wait = 5000; // ms

// The value of a header of a reply, its name in any case (Qt 6.8 sends the
// names in lower case, Qt 6.4 as written); empty when it has none.
inline QByteArray headerOf(const QByteArray& reply, const QByteArray& name) {
    const qsizetype end = reply.indexOf("\r\n\r\n");
    const QList<QByteArray> lines = reply.left(end < 0 ? reply.size() : end).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

// Whether a reply holds a whole answer: the headers, and for anything but
// HEAD the body its Content-Length announces.
inline bool answerComplete(const QByteArray& request, const QByteArray& reply) {
    if (!reply.contains("\r\n\r\n"))
        return false;
    if (request.startsWith("HEAD "))
        return true;
    const QByteArray length = headerOf(reply, "Content-Length");
    if (length.isEmpty())
        return true;
    return reply.size() - (reply.indexOf("\r\n\r\n") + 4) >= length.toLongLong();
}

// Sends each request on a connection of its own, all at once, and returns
// for each all that came back until the server closed the connection or the
// answer was complete (or the wait ended).
inline std::vector<QByteArray> exchangeAll(quint16 port, const std::vector<QByteArray>& requests) {
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    std::vector<QByteArray> replies(requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        sockets.back()->connectToHost(QHostAddress::LocalHost, port);
    }
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (sockets[i]->waitForConnected(Wait))
            sockets[i]->write(requests[i]);
        else
            replies[i] = "not connected";
    }
    const auto done = [&](std::size_t i) {
        replies[i] += sockets[i]->readAll();
        return sockets[i]->state() == QAbstractSocket::UnconnectedState ||
               answerComplete(requests[i], replies[i]);
    };
    (void)QTest::qWaitFor(
        [&] {
            bool all = true;
            for (std::size_t i = 0; i < requests.size(); ++i)
                all = done(i) && all;
            return all;
        },
        Wait);
    for (std::size_t i = 0; i < requests.size(); ++i)
        replies[i] += sockets[i]->readAll();
    return replies;
}

inline QByteArray exchange(quint16 port, const QByteArray& request) {
    return exchangeAll(port, {request}).front();
}

inline QByteArray statusLine(const QByteArray& reply) {
    return reply.left(reply.indexOf("\r\n"));
}

struct BadRequest {
    const char* what;
    QByteArray request;
    QByteArray status; // the answer's status line
};

// Malformed and oversized requests, each with the refusal it gets.
inline std::vector<BadRequest> badRequests() {
    QByteArray binary;
    for (int i = 0; i < 1024; ++i)
        binary.append(char(i % 256));
    return {
        {"no request line", "GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"binary noise", binary, "HTTP/1.1 400 Bad Request"},
        {"an oversized header",
         "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + QByteArray(100000, 'a') + "\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"an oversized request line", "GET /" + QByteArray(20000, 'a') + " HTTP/1.1\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"headers that never end", "GET / HTTP/1.1\r\n" + QByteArray(20000, 'b'),
         "HTTP/1.1 431 Request Header Fields Too Large"},
    };
}

// A request that stops halfway and is left open, as a slow or hostile
// client leaves it: no answer is due until the server gives up on it.
inline const QByteArray HalfRequest = "GET / HTTP/1.1\r\nHost:";

// The opening of the live channel, as a browser sends it.
inline const QByteArray LiveUpgrade =
    "GET /live HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

// A live client that, once it asked for the channel, takes nothing more off
// the line: the states pushed to it fill the kernel's buffers and then the
// server's.
inline std::unique_ptr<QTcpSocket> neverReadingLiveClient(quint16 port) {
    auto stuck = std::make_unique<QTcpSocket>();
    stuck->setReadBufferSize(1);
    stuck->connectToHost(QHostAddress::LocalHost, port);
    if (stuck->waitForConnected(Wait))
        stuck->write(LiveUpgrade);
    return stuck;
}

} // namespace scoreboard_clients
