#include "scoreboard/server/ScoreboardServer.h"

#include "scoreboard/server/Admission.h"
#include "scoreboard/server/Gate.h"
#include "scoreboard/server/HttpVersionAdapter.h"

#include <QFile>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QNetworkInterface>
#include <QTcpSocket>
#include <QWebSocket>

// The page lives in this static library: its resources are not registered
// unless someone asks for them.
static void registerPage() {
    Q_INIT_RESOURCE(scoreboard);
}

namespace scoreboard {

namespace {

const QString LivePath = QString::fromLatin1(LiveChannelPath);

// The page sends nothing on its live channel; a browser's pongs are control
// frames of at most 125 bytes. Qt takes frames and messages of up to 2 GiB
// by default and holds a message whole until it is complete: one client
// sending 300 MiB made the program 300 MiB larger.
constexpr quint64 LiveIncomingBytes = 1024;

struct Asset {
    const char* path;
    const char* resource;
    const char* type;
};

// The whole page; nothing else is served, and no file system is behind it.
constexpr Asset Assets[] = {
    {"/", ":/scoreboard/index.html", "text/html; charset=utf-8"},
    {"/scoreboard.css", ":/scoreboard/scoreboard.css", "text/css; charset=utf-8"},
    {"/scoreboard.js", ":/scoreboard/scoreboard.js", "text/javascript; charset=utf-8"},
    {"/evening.js", ":/scoreboard/evening.js", "text/javascript; charset=utf-8"},
};

QByteArray resource(const char* name) {
    QFile file(QString::fromLatin1(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

using http::Status;

// Headers of every answer: no caching (the page must show the program's
// current version after an update), nothing from elsewhere, and the
// connection closed after the answer so that a browser holds only its live
// channel open.
void answer(QHttpServerResponder& responder, Status status, const QByteArray& type,
            const QByteArray& body, bool withBody, const QByteArray& allow = {}) {
    QList<http::Header> headers{
        {"Content-Type", type},
        {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"},
        {"Content-Security-Policy",
         "default-src 'self'; connect-src 'self' ws: wss:; img-src 'self' data:"},
        {"Connection", "close"},
    };
    if (!allow.isEmpty())
        headers.append({"Allow", allow});
    http::write(responder, status, headers, body, withBody);
}

void serve(const QHttpServerRequest& request, QHttpServerResponder& responder) {
    const auto method = request.method();
    const bool head = method == QHttpServerRequest::Method::Head;
    const QByteArray text = "text/plain; charset=utf-8";
    if (method != QHttpServerRequest::Method::Get && !head) {
        answer(responder, Status::MethodNotAllowed, text, "Nur GET und HEAD.\n", true, "GET, HEAD");
        return;
    }
    const QString path = request.url().path();
    for (const Asset& asset : Assets) {
        if (path == QLatin1String(asset.path)) {
            answer(responder, Status::Ok, asset.type, resource(asset.resource), !head);
            return;
        }
    }
    answer(responder, Status::NotFound, text, "Nicht gefunden.\n", !head);
}

QString urlOf(const QHostAddress& address, quint16 port) {
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                             : address.toString();
    return QStringLiteral("http://") + host + QLatin1Char(':') + QString::number(port) +
           QLatin1Char('/');
}

// Where a browser on this machine or the local network finds the page.
QList<QHostAddress> reachableAddresses(const QHostAddress& listening) {
    if (listening != QHostAddress::AnyIPv4 && listening != QHostAddress::AnyIPv6 &&
        listening != QHostAddress::Any)
        return {listening};
    QList<QHostAddress> addresses;
    for (const QHostAddress& address : QNetworkInterface::allAddresses())
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            addresses.append(address);
    if (addresses.isEmpty())
        addresses.append(QHostAddress(QHostAddress::LocalHost));
    return addresses;
}

Listening refusalOf(const QTcpServer& server) {
    switch (server.serverError()) {
    case QAbstractSocket::AddressInUseError:
        return {{}, Listening::Refusal::PortInUse, {}};
    case QAbstractSocket::SocketAccessError:
        return {{}, Listening::Refusal::NoPermission, {}};
    case QAbstractSocket::SocketAddressNotAvailableError:
        return {{}, Listening::Refusal::AddressNotHere, {}};
    default:
        return {{}, Listening::Refusal::Other, server.errorString()};
    }
}

} // namespace

Server::Server(Limits limits, QObject* parent)
    : QObject(parent), limits_(limits), http_(std::make_unique<QHttpServer>()) {
    registerPage();
    http::setMissingHandler(
        *http_, *this, [this](const QHttpServerRequest& request, QHttpServerResponder& responder) {
            const QString path = request.url().path();
            if (handed_ && (path == handedPath_ || path.startsWith(handedPath_ + QLatin1Char('/'))))
                handed_(request, responder);
            else
                serve(request, responder);
        });
    http::routeWithWebSocket(
        *http_, *this, LivePath,
        [](const QHttpServerRequest& request, QHttpServerResponder& responder) {
            const auto method = request.method();
            if (method != QHttpServerRequest::Method::Get &&
                method != QHttpServerRequest::Method::Head) {
                serve(request, responder);
                return;
            }
            answer(responder, Status::BadRequest, "text/plain; charset=utf-8",
                   "Nur als WebSocket.\n", method == QHttpServerRequest::Method::Get);
        });
    connect(http_.get(), &QAbstractHttpServer::newWebSocketConnection, this,
            &Server::acceptLiveClients);
    heartbeat_ = QStringLiteral("{\"heartbeat\":%1}").arg(limits_.heartbeatMilliseconds);
    heartbeatTimer_.setInterval(limits_.heartbeatMilliseconds);
    connect(&heartbeatTimer_, &QTimer::timeout, this, &Server::beat);
}

Server::~Server() {
    // The live clients first: a client's connection may still belong to the
    // gate, and the HTTP server's streams refer to the gate's connections.
    qDeleteAll(findChildren<QWebSocket*>(Qt::FindDirectChildrenOnly));
    clients_.clear();
    http_.reset();
    delete gate_.data();
}

Listening Server::listen(const QString& address, int port) {
    QHostAddress host;
    if (!host.setAddress(address))
        return {{}, Listening::Refusal::InvalidAddress, {}};
    if (port < 0 || port > 65535)
        return {{}, Listening::Refusal::InvalidPort, {}};
    auto gate = std::make_unique<Gate>(
        limits_,
        [this](const QTcpSocket& socket) {
            for (const LiveClient& client : clients_)
                if (client.socket->peerPort() == socket.peerPort() &&
                    client.socket->peerAddress() == socket.peerAddress())
                    return true;
            return false;
        },
        this);
    if (!gate->listenOn(host, static_cast<quint16>(port)))
        return refusalOf(*gate);
    if (!http::bind(*http_, *gate))
        return {{}, Listening::Refusal::Other, gate->errorString()};
    gate_ = gate.release();
    heartbeatTimer_.start();
    Listening listening;
    for (const QHostAddress& reachable : reachableAddresses(host))
        listening.pages.append(urlOf(reachable, gate_->serverPort()));
    return listening;
}

bool Server::isListening() const {
    return gate_ && gate_->isListening();
}

quint16 Server::port() const {
    return gate_ ? gate_->serverPort() : 0;
}

void Server::handOver(const QString& path, Handler handler) {
    handedPath_ = path;
    handed_ = std::move(handler);
}

void Server::acceptLiveClients() {
    while (http_->hasPendingWebSocketConnections()) {
        QWebSocket* client = http_->nextPendingWebSocketConnection().release();
        if (!client)
            continue;
        client->setParent(this);
        client->setMaxAllowedIncomingFrameSize(LiveIncomingBytes);
        client->setMaxAllowedIncomingMessageSize(LiveIncomingBytes);
        // A client that went before it was taken on has said so already:
        // no signal would ever free it.
        if (client->state() != QAbstractSocket::ConnectedState) {
            client->deleteLater();
            continue;
        }
        if (client->requestUrl().path() != LivePath) {
            client->close(QWebSocketProtocol::CloseCodePolicyViolated);
            client->deleteLater();
            continue;
        }
        clients_.append({client});
        connect(client, &QWebSocket::disconnected, this, [this, client] { drop(client); });
        // Any pong answers every ping before it: the client is awake.
        connect(client, &QWebSocket::pong, this, [this, client] {
            for (LiveClient& live : clients_)
                if (live.socket == client)
                    live.unansweredPings = 0;
        });
        // The page sends nothing: a client that does is not the page. It is
        // closed at its first frame, before it can cost the others anything
        // (16 clients sending small texts once slowed the poll to 558 ms).
        // Pongs are control frames, not messages, and stay welcome; the
        // gate closes a client that pings, at the pong that would answer.
        const auto talks = [this, client] {
            client->close(QWebSocketProtocol::CloseCodePolicyViolated);
            drop(client);
        };
        connect(client, &QWebSocket::textFrameReceived, this, talks);
        connect(client, &QWebSocket::binaryFrameReceived, this, talks);
        if (!state_.isEmpty())
            send(client, state_);
    }
}

void Server::publish(const QByteArray& json) {
    state_ = QString::fromUtf8(json);
    // The caller is the poll tick: the clients get the state as soon as it
    // returns to the event loop, and states published until then in one.
    if (pushPending_)
        return;
    pushPending_ = true;
    QMetaObject::invokeMethod(this, &Server::push, Qt::QueuedConnection);
}

void Server::push() {
    pushPending_ = false;
    if (state_.isEmpty())
        return;
    for (QWebSocket* client : sockets())
        send(client, state_);
}

// A sleeping phone, or one that left the network without a word, keeps its
// connection open on this side: its pings go unanswered. Such a client is
// closed after the allowed number, freeing its place and its buffers.
void Server::beat() {
    QList<QWebSocket*> silent;
    for (LiveClient& client : clients_)
        if (client.unansweredPings++ >= limits_.unansweredPings)
            silent.append(client.socket);
    for (QWebSocket* client : silent) {
        client->abort();
        drop(client);
    }
    for (QWebSocket* client : sockets()) {
        client->ping();
        send(client, heartbeat_);
    }
}

// A copy of the live sockets: sending may drop a client, changing the list.
QList<QWebSocket*> Server::sockets() const {
    QList<QWebSocket*> sockets;
    sockets.reserve(clients_.size());
    for (const LiveClient& client : clients_)
        sockets.append(client.socket);
    return sockets;
}

// The gate bounds what waits for each client (Gate.h): a client that has
// not taken the last states gains nothing from more, as each replaces the
// one before. It is dropped instead, and its page reconnects, getting the
// full state at once.
void Server::send(QWebSocket* client, const QString& text) {
    client->sendTextMessage(text);
}

void Server::drop(QWebSocket* client) {
    if (clients_.removeIf([client](const LiveClient& live) { return live.socket == client; }) > 0)
        client->deleteLater();
}

} // namespace scoreboard
