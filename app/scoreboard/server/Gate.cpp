#include "scoreboard/server/Gate.h"

#include <QTcpSocket>

#include <cstdio>

namespace scoreboard {

namespace {

// The first byte of a final pong frame (RFC 6455, 5.2 and 5.5.3).
constexpr quint8 PongFrameStart = 0x8A;

} // namespace

Gate::Gate(const Limits& limits, std::function<bool(const QTcpSocket&)> isLive, QObject* parent)
    : QTcpServer(parent), limits_(limits), isLive_(std::move(isLive)) {
    report_.setInterval(limits_.reportMilliseconds);
    connect(&report_, &QTimer::timeout, this, &Gate::report);
}

bool Gate::listenOn(const QHostAddress& address, quint16 port) {
    if (!listen(address, port))
        return false;
    admission_ = std::make_unique<Admission>(address);
    report_.start();
    return true;
}

int Gate::openConnections() {
    open_.removeAll(nullptr);
    return static_cast<int>(open_.size());
}

QHostAddress deviceOf(const QHostAddress& address, bool loopbackIsOneDevice) {
    bool ipv4 = false;
    const quint32 v4 = address.toIPv4Address(&ipv4);
    QHostAddress device = ipv4 ? QHostAddress(v4) : address;
    device.setScopeId(QString());
    if (loopbackIsOneDevice && device.isLoopback())
        return QHostAddress(QHostAddress::LocalHost);
    return device;
}

int Gate::openFrom(const QHostAddress& device) {
    int from = 0;
    for (const QPointer<QTcpSocket>& socket : open_)
        if (socket && deviceOf(socket->peerAddress(), limits_.loopbackIsOneDevice) == device)
            ++from;
    return from;
}

// A device gets a place while it holds fewer than its share, and one of the
// last free places only while it holds few: a device that comes with
// several addresses, or several that come together, leave room for the
// ones that have none yet.
bool Gate::admits(const QHostAddress& peer) {
    const int free = limits_.connections - openConnections();
    const int held = openFrom(deviceOf(peer, limits_.loopbackIsOneDevice));
    return free > 0 && held < limits_.connectionsPerDevice &&
           (free > limits_.keptPlaces || held < limits_.newcomerConnections);
}

void Gate::incomingConnection(qintptr descriptor) {
    auto* socket = new GateSocket(*this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    if (!admits(socket->peerAddress())) {
        refused();
        refuse(socket, QByteArrayLiteral("503 Service Unavailable"));
        return;
    }
    open_.append(socket);
    // Connected before the HTTP server connects its own, so a request that
    // grows beyond the bound is refused before it is parsed further.
    watch(socket);
    addPendingConnection(socket);
}

void Gate::watch(GateSocket* socket) {
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    deadline->start(limits_.idleMilliseconds);
    connect(deadline, &QTimer::timeout, socket, [this, socket] {
        if (!socket->upgraded() && !isLive_(*socket))
            socket->abort();
    });
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, deadline] {
        // After the handshake the bytes are frames of the live channel, even
        // before the server has taken the client on.
        if (socket->upgraded() || isLive_(*socket))
            return;
        // After its answer a connection only closes: whatever else comes
        // reaches nobody.
        if (socket->answered()) {
            disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
            return;
        }
        const QByteArray bytes = socket->peek(socket->bytesAvailable());
        // From the request's first byte on, its time runs and is not
        // restarted by the bytes after it.
        if (socket->received == 0)
            deadline->start(limits_.requestMilliseconds);
        socket->received += bytes.size();
        QByteArray refusal;
        if (socket->received > limits_.requestBytes) {
            refusal = QByteArrayLiteral("431 Request Header Fields Too Large");
        } else {
            socket->heads.append(bytes);
            if (const std::optional<RequestHead>& head = socket->heads.head()) {
                refusal = admission_->refusal(*head);
                // One request a connection: every answer closes it. What
                // follows in the same bytes would be parsed after the
                // answer, and frames before the handshake's answer were
                // never the live channel's.
                if (refusal.isEmpty() && socket->heads.more())
                    refusal = QByteArrayLiteral("400 Bad Request");
            }
        }
        if (!refusal.isEmpty()) {
            // Only the reading stops: the HTTP server frees its request
            // when the socket is destroyed, so that connection must stay.
            disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
            refused();
            refuse(socket, refusal);
        }
    });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

void Gate::report() {
    if (refusals_ == 0)
        return;
    std::fprintf(stderr, "Anzeigetafel: %lld Anfragen abgewiesen\n",
                 static_cast<long long>(refusals_));
    std::fflush(stderr);
    refusals_ = 0;
}

void GateSocket::disconnectFromHost() {
    if (!answered_ && isOpen() && state() == ConnectedState && !gate_.isLive(*this)) {
        gate_.refused();
        write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }
    QTcpSocket::disconnectFromHost();
}

qint64 GateSocket::writeData(const char* data, qint64 size) {
    if (dropping_)
        return size;
    // The server's own frames never begin a pong: a write that does answers
    // a ping of the client's. Without a bound, a client that pings and
    // never reads has its pongs queued for ever.
    if (upgraded_ && (bytesToWrite() + size > gate_.limits().pendingBytes ||
                      (size > 0 && quint8(data[0]) == PongFrameStart))) {
        dropLiveClient();
        return size;
    }
    if (!answered_) {
        answered_ = true;
        // The handshake of the live channel: the connection is the live
        // client's from now on.
        upgraded_ = QByteArray::fromRawData(data, size).startsWith("HTTP/1.1 101 ");
        // The HTTP server writes a whole answer before it returns to the
        // event loop: then it has all gone to the socket, which sends it
        // before it closes.
        if (!upgraded_)
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (state() == ConnectedState && !gate_.isLive(*this))
                        QTcpSocket::disconnectFromHost();
                },
                Qt::QueuedConnection);
    }
    return QTcpSocket::writeData(data, size);
}

void GateSocket::dropLiveClient() {
    dropping_ = true;
    // The WebSocket sees its connection go and says so: the server then
    // drops the client and frees it.
    QMetaObject::invokeMethod(this, &QAbstractSocket::abort, Qt::QueuedConnection);
}

void refuse(QTcpSocket* socket, const QByteArray& statusLine) {
    socket->write("HTTP/1.1 " + statusLine + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater();
}

} // namespace scoreboard
