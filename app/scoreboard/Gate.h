// The listening socket in front of the HTTP server. Qt HttpServer 6.4 has no
// limits of its own: this counts the connections, bounds what a connection
// may send before it has been answered, and closes idle ones. What it writes
// itself are fixed refusals, sent before the HTTP server sees a connection.
#pragma once

#include "ScoreboardServer.h"

#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

namespace scoreboard {

class GateSocket;

class Gate : public QTcpServer {
    Q_OBJECT
public:
    // isLive: whether a connection has become a live client; the live
    // channel's own rules apply to it from then on.
    Gate(const Limits& limits, std::function<bool(const QTcpSocket&)> isLive, QObject* parent);

    int openConnections();
    bool isLive(const QTcpSocket& socket) const { return isLive_(socket); }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void watch(GateSocket* socket);

    Limits limits_;
    std::function<bool(const QTcpSocket&)> isLive_;
    QList<QPointer<QTcpSocket>> open_;
};

// A connection of the gate. Qt HttpServer 6.4 closes a connection whose
// request it cannot parse without a word; this answers it with 400 first.
class GateSocket : public QTcpSocket {
    Q_OBJECT
public:
    explicit GateSocket(Gate& gate) : QTcpSocket(&gate), gate_(gate) {}
    void disconnectFromHost() override;
    // New bytes of a request have come in: nothing answered them yet.
    void requestGrows() { answered_ = false; }

protected:
    qint64 writeData(const char* data, qint64 size) override;

private:
    Gate& gate_;
    bool answered_ = false;
};

// Writes a fixed answer without a body and closes the connection.
void refuse(QTcpSocket* socket, const QByteArray& statusLine);

} // namespace scoreboard
