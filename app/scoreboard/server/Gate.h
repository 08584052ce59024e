// The listening socket in front of the HTTP server. Qt HttpServer 6.4 has no
// limits of its own: this counts the connections, in all and per address,
// bounds what a connection may send before it has been answered and how long
// it may take, closes idle ones, and refuses requests for other hosts or
// from other sites' pages. What it writes itself are fixed refusals, sent
// before the HTTP server sees the request.
#pragma once

#include "scoreboard/server/Admission.h"
#include "scoreboard/server/Limits.h"
#include "scoreboard/server/RequestHeads.h"

#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <memory>

namespace scoreboard {

class GateSocket;

class Gate : public QTcpServer {
    Q_OBJECT
public:
    // isLive: whether a connection has become a live client; the live
    // channel's own rules apply to it from then on.
    Gate(const Limits& limits, std::function<bool(const QTcpSocket&)> isLive, QObject* parent);

    // Listens, and admits the hosts that name this address (Admission).
    bool listenOn(const QHostAddress& address, quint16 port);
    int openConnections();
    bool isLive(const QTcpSocket& socket) const { return isLive_(socket); }
    // Counts a refusal for the next report on standard error.
    void refused() { ++refusals_; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    int openFrom(const QHostAddress& address);
    void watch(GateSocket* socket);
    void report();

    Limits limits_;
    std::function<bool(const QTcpSocket&)> isLive_;
    std::unique_ptr<Admission> admission_;
    QList<QPointer<QTcpSocket>> open_;
    qint64 refusals_ = 0;
    QTimer report_;
};

// A connection of the gate. Qt HttpServer 6.4 closes a connection whose
// request it cannot parse without a word; this answers it with 400 first.
// Every answer says "Connection: close", and the connection is closed once
// the answer has gone out.
class GateSocket : public QTcpSocket {
    Q_OBJECT
public:
    explicit GateSocket(Gate& gate) : QTcpSocket(&gate), gate_(gate) {}
    void disconnectFromHost() override;
    bool upgraded() const { return upgraded_; }

    qint64 received = 0; // bytes of requests so far
    HeadScanner heads;   // and the heads among them

protected:
    qint64 writeData(const char* data, qint64 size) override;

private:
    Gate& gate_;
    bool answered_ = false;
    bool upgraded_ = false;
};

// Writes a fixed answer without a body and closes the connection.
void refuse(QTcpSocket* socket, const QByteArray& statusLine);

} // namespace scoreboard
