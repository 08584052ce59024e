#include "scoreboard/server/HttpVersionAdapter.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QIODevice>
#include <QTcpServer>
#include <QtGlobal>

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QHttpHeaders>
#include <QHttpServerWebSocketUpgradeResponse>
#endif

namespace scoreboard::http {

namespace {

bool isWebSocketUpgrade(const QHttpServerRequest& request) {
    return request.method() == QHttpServerRequest::Method::Get &&
           header(request, "Upgrade").compare("websocket", Qt::CaseInsensitive) == 0;
}

} // namespace

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)

// An empty stream: what Qt 6.8 sends after the headers of an answer without
// a body. Qt adds no Content-Length for a stream, so the one given stays.
class NoBody : public QIODevice {
public:
    NoBody() { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64) override { return -1; }
};

// Qt 6.8 dropped writeStatusLine(), writeHeader() and writeBody(): an answer
// is written in one call with its headers as QHttpHeaders, and Qt adds the
// Content-Length of the body it is given, a second one if the headers have
// one already.
void write(QHttpServerResponder& responder, Status status, const QList<Header>& headers,
           const QByteArray& body, bool withBody) {
    QHttpHeaders all;
    for (const Header& header : headers)
        all.append(header.first, header.second);
    if (withBody) {
        responder.write(body, all, status);
        return;
    }
    all.append(QHttpHeaders::WellKnownHeader::ContentLength, QByteArray::number(body.size()));
    responder.write(new NoBody, all, status); // Qt takes the stream
}

// Qt 6.8's handlers take the responder by reference and need a context
// object, which ends the handler's life with its own.
void setMissingHandler(QHttpServer& server, QObject& context, Handler handler) {
    server.setMissingHandler(&context,
                             [handler = std::move(handler)](const QHttpServerRequest& request,
                                                            QHttpServerResponder& responder) {
                                 handler(request, responder);
                             });
}

// Qt 6.8 asks its upgrade verifiers before any route: one that accepts makes
// the connection a WebSocket. Every other request reaches the route.
void routeWithWebSocket(QHttpServer& server, QObject& context, const QString& path,
                        Handler handler) {
    server.addWebSocketUpgradeVerifier(&context, [path](const QHttpServerRequest& request) {
        return isWebSocketUpgrade(request) && request.url().path() == path
                   ? QHttpServerWebSocketUpgradeResponse::accept()
                   : QHttpServerWebSocketUpgradeResponse::passToNext();
    });
    server.route(path, &context,
                 [handler = std::move(handler)](const QHttpServerRequest& request,
                                                QHttpServerResponder& responder) {
                     handler(request, responder);
                 });
}

// Qt 6.8's bind() says whether the HTTP server took the listening socket.
bool bind(QHttpServer& server, QTcpServer& listening) {
    return server.bind(&listening);
}

#else

// Qt 6.4 writes an answer piece by piece, the headers exactly as given.
void write(QHttpServerResponder& responder, Status status, const QList<Header>& headers,
           const QByteArray& body, bool withBody) {
    responder.writeStatusLine(status);
    for (const Header& header : headers)
        responder.writeHeader(header.first, header.second);
    responder.writeHeader("Content-Length", QByteArray::number(body.size()));
    responder.writeBody(withBody ? body : QByteArray());
}

// Qt 6.4's handlers take the responder as an rvalue and live as long as the
// HTTP server.
void setMissingHandler(QHttpServer& server, QObject&, Handler handler) {
    server.setMissingHandler([handler = std::move(handler)](const QHttpServerRequest& request,
                                                            QHttpServerResponder&& responder) {
        handler(request, responder);
    });
}

// Qt 6.4 upgrades a request only when a route takes it and writes nothing:
// the WebSocket server then answers the handshake.
void routeWithWebSocket(QHttpServer& server, QObject&, const QString& path, Handler handler) {
    server.route(path, [handler = std::move(handler)](const QHttpServerRequest& request,
                                                      QHttpServerResponder&& responder) {
        if (!isWebSocketUpgrade(request))
            handler(request, responder);
    });
}

// Qt 6.4's bind() returns nothing; it takes any listening socket.
bool bind(QHttpServer& server, QTcpServer& listening) {
    server.bind(&listening);
    return true;
}

#endif

// Both read a header by name in any case; Qt 6.8's headers() became a
// QHttpHeaders, Qt 6.4's is a list of pairs, so the name is looked up with
// value(), which both have.
QByteArray header(const QHttpServerRequest& request, QByteArrayView name) {
    return request.value(name.toByteArray());
}

} // namespace scoreboard::http
