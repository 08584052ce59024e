// The live standings page: an HTTP server for one page and its assets, and a
// WebSocket channel on the same port that pushes the state as JSON. Read-only:
// no request changes anything in the program.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class QHttpServer;
class QWebSocket;

namespace scoreboard {

class Gate;

struct Limits {
    // Connections of any kind at once; the next one gets 503. A browser holds
    // one (the live channel): page loads are answered with "Connection: close".
    int connections = 64;
    // Bytes a connection may send before its request is complete.
    qint64 requestBytes = 16 * 1024;
    // A connection that has not completed a request in this time is closed.
    int idleMilliseconds = 10000;
    // Bytes waiting to go to one live client; beyond them it is dropped.
    qint64 pendingBytes = 256 * 1024;
};

class Server : public QObject {
    Q_OBJECT
public:
    explicit Server(Limits limits = Limits{}, QObject* parent = nullptr);
    ~Server() override;

    // Listens on the address and port. Returns the status-log lines: one
    // "Anzeigetafel: http://ADDR:PORT/" per address the page can be reached
    // at, or one "Anzeigetafel: <reason>".
    QStringList listen(const QString& address, int port);
    bool isListening() const;
    quint16 port() const;

    // The state every live client gets next, and every new one at once.
    // Returns at once; the clients get it when the event loop runs next. A
    // client whose earlier states have not gone out is dropped.
    void publish(const QByteArray& json);
    int liveClients() const { return static_cast<int>(clients_.size()); }

private:
    void acceptLiveClients();
    void push();
    void send(QWebSocket* client);
    void drop(QWebSocket* client);

    Limits limits_;
    QPointer<Gate> gate_;
    std::unique_ptr<QHttpServer> http_;
    QList<QWebSocket*> clients_;
    QString state_;
    bool pushPending_ = false;
};

} // namespace scoreboard
