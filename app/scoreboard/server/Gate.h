// The listening socket in front of the HTTP server. Qt HttpServer 6.4 has no
// limits of its own: this counts the connections, in all and per device,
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
    const Limits& limits() const { return limits_; }
    // Counts a refusal for the next report on standard error.
    void refused() { ++refusals_; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    bool admits(const QHostAddress& peer);
    int openFrom(const QHostAddress& device);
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
// the answer has gone out. Once it is the live channel, every write of its
// WebSocket is bounded by the pending bytes, and one that answers a ping
// closes it: the page never pings.
class GateSocket : public QTcpSocket {
    Q_OBJECT
public:
    explicit GateSocket(Gate& gate) : QTcpSocket(&gate), gate_(gate) {}
    void disconnectFromHost() override;
    bool upgraded() const { return upgraded_; }
    bool answered() const { return answered_; }

    qint64 received = 0; // bytes of requests so far
    HeadScanner heads;   // and the heads among them

protected:
    qint64 writeData(const char* data, qint64 size) override;

private:
    // Closes a live client from inside a write of its WebSocket: the
    // writes until then go nowhere, so that the WebSocket never writes to
    // a closed device.
    void dropLiveClient();

    Gate& gate_;
    bool answered_ = false;
    bool upgraded_ = false;
    bool dropping_ = false;
};

// The device an address belongs to, as the gate counts places: an IPv4
// address however it comes (an IPv6 socket sees it mapped), and with
// loopbackIsOneDevice all of 127.0.0.0/8 and ::1 as one.
QHostAddress deviceOf(const QHostAddress& address, bool loopbackIsOneDevice);

// Writes a fixed answer without a body and closes the connection.
void refuse(QTcpSocket* socket, const QByteArray& statusLine);

} // namespace scoreboard
