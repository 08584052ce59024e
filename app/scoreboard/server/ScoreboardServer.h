// The live standings page: an HTTP server for one page and its assets, and a
// WebSocket channel on the same port that pushes the state as JSON. Read-only: no
// request of the board changes anything in the program (a path handed over
// to another handler, see handOver(), answers for itself).
#pragma once

#include "scoreboard/server/Limits.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponder;
class QWebSocket;

namespace scoreboard {

class Gate;

// What a listen gave: the addresses of the page, or why nothing listens.
// The transport says what happened; the window says it in its own words.
struct Listening {
    enum class Refusal {
        None,
        InvalidAddress, // not an IP address
        InvalidPort,    // below 0 or above 65535
        PortInUse,
        NoPermission,   // a port the user may not open
        AddressNotHere, // an address of another machine
        Other,          // the system's own reason in `reason`
    };
    // "http://ADDR:PORT/", one per address the page can be reached at.
    QStringList pages;
    Refusal refusal = Refusal::None;
    QString reason;
};

class Server : public QObject {
    Q_OBJECT
public:
    explicit Server(Limits limits = Limits{}, QObject* parent = nullptr);
    ~Server() override;

    // Listens on the address and port; port 0 takes any free one, which
    // port() then tells.
    Listening listen(const QString& address, int port);
    bool isListening() const;
    quint16 port() const;

    // The state every live client gets next, and every new one at once.
    // Returns at once; the clients get it when the event loop runs next. A
    // client whose earlier states have not gone out is dropped.
    void publish(const QByteArray& json);
    int liveClients() const { return static_cast<int>(clients_.size()); }

    // Requests for the path or below it ("/rennleitung", "/rennleitung/…"),
    // of any method, go to the handler once the gate has let them in; the
    // handler answers each. An empty handler gives them back to the board.
    using Handler = std::function<void(const QHttpServerRequest&, QHttpServerResponder&)>;
    void handOver(const QString& path, Handler handler);

private:
    struct LiveClient {
        QWebSocket* socket = nullptr;
        int unansweredPings = 0;
    };

    void acceptLiveClients();
    void push();
    void beat();
    // Sends a text; a client still behind with earlier ones is dropped
    // instead, by the gate.
    void send(QWebSocket* client, const QString& text);
    void drop(QWebSocket* client);
    QList<QWebSocket*> sockets() const;

    Limits limits_;
    QString handedPath_;
    Handler handed_;
    QPointer<Gate> gate_;
    std::unique_ptr<QHttpServer> http_;
    QList<LiveClient> clients_;
    QString state_;
    // What a live client gets besides the states, at every heartbeat:
    // {"heartbeat":MS}, so that its page knows how long a silence is normal.
    // The states never carry this key.
    QString heartbeat_;
    QTimer heartbeatTimer_;
    bool pushPending_ = false;
};

} // namespace scoreboard
