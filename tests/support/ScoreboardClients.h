// Clients of the standings page's server, for the suites that abuse it:
// raw requests and what comes back, the requests it must refuse, and a live
// client that never reads. The sockets belong to the calling thread, whose
// event loop runs while they wait: the server's own thread or another one.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QStringList>
#include <QTcpSocket>
#include <QTest>

#include <functional>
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

// The n-th loopback address but 127.0.0.1 (all of 127.0.0.0/8 is this
// machine's on Linux): a device of its own as the server counts them.
inline QHostAddress loopback(int n) {
    return QHostAddress(quint32((127u << 24) + 2u + quint32(n)));
}

// A socket that connects to the server on 127.0.0.1 from the given address.
inline std::unique_ptr<QTcpSocket> connectFrom(quint16 port,
                                               const QHostAddress& from = QHostAddress::LocalHost) {
    auto socket = std::make_unique<QTcpSocket>();
    socket->bind(from);
    socket->connectToHost(QHostAddress::LocalHost, port);
    return socket;
}

// Sends each request on a connection of its own, all at once, the i-th from
// from[i % size] (127.0.0.1 if none), and returns for each all that came back
// until the server closed the connection or the answer was complete (or the
// wait ended).
inline std::vector<QByteArray> exchangeAll(quint16 port, const std::vector<QByteArray>& requests,
                                           const std::vector<QHostAddress>& from = {}) {
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    std::vector<QByteArray> replies(requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i)
        sockets.push_back(connectFrom(port, from.empty() ? QHostAddress(QHostAddress::LocalHost)
                                                         : from[i % from.size()]));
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

// All that comes back until the server closes the connection: whatever it
// writes after its answer shows too. Empty with "not closed" appended if it
// kept the connection open for the whole wait.
inline QByteArray untilClosed(quint16 port, const QByteArray& request, int wait = Wait) {
    const auto socket = connectFrom(port);
    if (!socket->waitForConnected(Wait))
        return "not connected";
    socket->write(request);
    QByteArray reply;
    const bool closed = QTest::qWaitFor(
        [&] {
            reply += socket->readAll();
            return socket->state() == QAbstractSocket::UnconnectedState;
        },
        wait);
    reply += socket->readAll();
    return closed ? reply : reply + "not closed";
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
         "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + QByteArray(100000, 'a') + "\r\n\r\n",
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
    "GET /live HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

// A live client that, once it asked for the channel, takes nothing more off
// the line: the states pushed to it fill the kernel's buffers and then the
// server's.
inline std::unique_ptr<QTcpSocket>
neverReadingLiveClient(quint16 port, const QHostAddress& from = QHostAddress::LocalHost) {
    auto stuck = connectFrom(port, from);
    stuck->setReadBufferSize(1);
    if (stuck->waitForConnected(Wait))
        stuck->write(LiveUpgrade);
    return stuck;
}

// WebSocket frame codes.
enum class Opcode : quint8 {
    Continuation = 0,
    Text = 1,
    Binary = 2,
    Close = 8,
    Ping = 9,
    Pong = 10
};

// A live client on a plain socket, from any loopback address (a QWebSocket
// cannot choose its own), seeing each frame: it takes the texts, counts the
// pings and answers them unless it sleeps, and sends any frame it is told.
class RawLiveClient {
public:
    explicit RawLiveClient(quint16 port, const QHostAddress& from = QHostAddress::LocalHost,
                           bool answersPings = true, const QByteArray& upgrade = LiveUpgrade)
        : socket_(connectFrom(port, from)), answersPings_(answersPings) {
        QObject::connect(socket_.get(), &QTcpSocket::connected, socket_.get(),
                         [this, upgrade] { socket_->write(upgrade); });
        QObject::connect(socket_.get(), &QTcpSocket::readyRead, socket_.get(), [this] { take(); });
    }

    bool open() const { return upgraded() && socket_->state() == QAbstractSocket::ConnectedState; }
    bool closed() const { return socket_->state() == QAbstractSocket::UnconnectedState; }
    bool upgraded() const { return status == "HTTP/1.1 101 Switching Protocols"; }
    QTcpSocket& socket() { return *socket_; }

    // A frame as a browser sends it: masked.
    void send(Opcode opcode, const QByteArray& payload, bool final = true) {
        QByteArray frame;
        frame.append(char((final ? 0x80 : 0) | quint8(opcode)));
        if (payload.size() < 126) {
            frame.append(char(0x80 | payload.size()));
        } else {
            frame.append(char(0x80 | 126));
            frame.append(char(payload.size() >> 8)).append(char(payload.size() & 0xff));
        }
        const char mask[4] = {0x12, 0x34, 0x56, 0x78};
        frame.append(mask, 4);
        for (qsizetype i = 0; i < payload.size(); ++i)
            frame.append(char(payload[i] ^ mask[i % 4]));
        socket_->write(frame);
    }

    QByteArray status; // of the answer to the upgrade
    QStringList texts;
    std::function<void(const QString&)> onText; // called for each text as it comes
    int pings = 0;
    bool closeFrame = false; // the server said it closes

private:
    void take() {
        buffer_ += socket_->readAll();
        if (status.isEmpty()) {
            const qsizetype end = buffer_.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            status = statusLine(buffer_);
            buffer_.remove(0, end + 4);
        }
        // The server's frames are not masked.
        while (buffer_.size() >= 2) {
            qsizetype at = 2;
            quint64 length = quint8(buffer_[1]) & 0x7f;
            const int extended = length == 126 ? 2 : length == 127 ? 8 : 0;
            if (buffer_.size() < at + extended)
                return;
            if (extended > 0) {
                length = 0;
                for (int i = 0; i < extended; ++i)
                    length = (length << 8) | quint8(buffer_[at++]);
            }
            if (quint64(buffer_.size() - at) < length)
                return;
            const QByteArray payload = buffer_.mid(at, qsizetype(length));
            const auto opcode = Opcode(buffer_[0] & 0x0f);
            buffer_.remove(0, at + qsizetype(length));
            if (opcode == Opcode::Text) {
                texts.append(QString::fromUtf8(payload));
                if (onText)
                    onText(texts.back());
            } else if (opcode == Opcode::Close)
                closeFrame = true;
            else if (opcode == Opcode::Ping)
                answer(payload);
        }
    }

    void answer(const QByteArray& ping) {
        ++pings;
        if (answersPings_)
            send(Opcode::Pong, ping);
    }

    std::unique_ptr<QTcpSocket> socket_;
    bool answersPings_;
    QByteArray buffer_;
};

} // namespace scoreboard_clients
