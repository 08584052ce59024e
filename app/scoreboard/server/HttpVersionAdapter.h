// The parts of Qt HttpServer whose interface changed between Qt 6.4 and
// Qt 6.8, behind one interface: the scoreboard's server is written once and
// this file (with its .cpp) alone knows which version it is built with.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHttpServerResponder>
#include <QList>
#include <QString>

#include <functional>
#include <utility>

class QHttpServer;
class QHttpServerRequest;
class QObject;
class QTcpServer;

namespace scoreboard::http {

using Status = QHttpServerResponder::StatusCode;
using Header = std::pair<QByteArray, QByteArray>;
using Handler = std::function<void(const QHttpServerRequest&, QHttpServerResponder&)>;

// One whole answer: the status line, the headers in this order, then
// Content-Length and the body. Without the body (the answer to HEAD)
// Content-Length still names the length of the body left out.
void write(QHttpServerResponder& responder, Status status, const QList<Header>& headers,
           const QByteArray& body, bool withBody);

// The value of a request's header, its name in any case; empty when the
// request has none.
QByteArray header(const QHttpServerRequest& request, QByteArrayView name);

// Every request that no route takes goes to the handler.
void setMissingHandler(QHttpServer& server, QObject& context, Handler handler);

// Requests for the path go to the handler, except a GET that asks to
// become a WebSocket: that one is upgraded, and the server announces it
// with newWebSocketConnection().
void routeWithWebSocket(QHttpServer& server, QObject& context, const QString& path,
                        Handler handler);

// The HTTP server serves the connections of the listening socket. False if
// it does not take them.
bool bind(QHttpServer& server, QTcpServer& listening);

} // namespace scoreboard::http
