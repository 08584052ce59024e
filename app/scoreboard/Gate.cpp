#include "Gate.h"

#include <QTcpSocket>
#include <QTimer>

namespace scoreboard {

Gate::Gate(const Limits& limits, std::function<bool(const QTcpSocket&)> isLive, QObject* parent)
    : QTcpServer(parent), limits_(limits), isLive_(std::move(isLive)) {}

int Gate::openConnections() {
    open_.removeAll(nullptr);
    return static_cast<int>(open_.size());
}

void Gate::incomingConnection(qintptr descriptor) {
    auto* socket = new GateSocket(*this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    if (openConnections() >= limits_.connections) {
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
    auto* idle = new QTimer(socket);
    idle->setSingleShot(true);
    idle->start(limits_.idleMilliseconds);
    connect(idle, &QTimer::timeout, socket, [this, socket] {
        if (!isLive_(*socket))
            socket->abort();
    });
    // Bytes received since the last answer: one request at most.
    auto received = std::make_shared<qint64>(0);
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, idle, received] {
        if (isLive_(*socket))
            return;
        idle->start(limits_.idleMilliseconds);
        socket->requestGrows();
        *received += socket->bytesAvailable();
        if (*received > limits_.requestBytes) {
            // Only the reading stops: the HTTP server frees its request
            // when the socket is destroyed, so that connection must stay.
            disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
            refuse(socket, QByteArrayLiteral("431 Request Header Fields Too Large"));
        }
    });
    connect(socket, &QTcpSocket::bytesWritten, socket, [received] { *received = 0; });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

void GateSocket::disconnectFromHost() {
    if (!answered_ && isOpen() && state() == ConnectedState && !gate_.isLive(*this))
        write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    QTcpSocket::disconnectFromHost();
}

qint64 GateSocket::writeData(const char* data, qint64 size) {
    answered_ = true;
    return QTcpSocket::writeData(data, size);
}

void refuse(QTcpSocket* socket, const QByteArray& statusLine) {
    socket->write("HTTP/1.1 " + statusLine + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater();
}

} // namespace scoreboard
