// Requests to the race director's page as any client could send them, byte
// for byte, over a real socket: a test sets each header it wants, leaves out
// any, or adds a foreign one. The answer comes back with its status, its
// headers and its JSON.
#pragma once

#include "support/ScoreboardClients.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>

namespace racecontrol_tests {

// The origin a test names as "the page's own": the address it connects to.
inline const QByteArray OwnOrigin = "own";

struct Call {
    Call(QByteArray p, QByteArray b = "{}") : path(std::move(p)), body(std::move(b)) {}

    QByteArray path; // below /rennleitung/api/, or a whole path if it begins with '/'
    QByteArray body;
    QByteArray method = "POST";
    QByteArray origin = OwnOrigin; // empty: none sent
    QByteArray contentType = "application/json";
    QByteArray cookie; // the session cookie's value; empty: no Cookie header
    QByteArray token;  // empty: no token header
    QByteArray extra;  // whole header lines, each ending in CRLF
    QHostAddress from = QHostAddress(QHostAddress::LocalHost);
};

struct Reply {
    QByteArray raw;
    int status = 0;
    QJsonObject json;
    QByteArray header(const QByteArray& name) const {
        return scoreboard_clients::headerOf(raw, name);
    }
};

inline QByteArray requestOf(quint16 port, const Call& call) {
    const QByteArray host = "127.0.0.1:" + QByteArray::number(port);
    const QByteArray path = call.path.startsWith('/') ? call.path : "/rennleitung/api/" + call.path;
    QByteArray request = call.method + ' ' + path + " HTTP/1.1\r\nHost: " + host + "\r\n";
    if (!call.origin.isEmpty())
        request +=
            "Origin: " + (call.origin == OwnOrigin ? "http://" + host : call.origin) + "\r\n";
    if (!call.contentType.isEmpty() && call.method != "GET")
        request += "Content-Type: " + call.contentType + "\r\n";
    if (!call.cookie.isEmpty())
        request += "Cookie: rennleitung=" + call.cookie + "\r\n";
    if (!call.token.isEmpty())
        request += "X-Rennleitung-Token: " + call.token + "\r\n";
    request += call.extra;
    if (call.method != "GET")
        request += "Content-Length: " + QByteArray::number(call.body.size()) + "\r\n";
    request += "\r\n";
    if (call.method != "GET")
        request += call.body;
    return request;
}

inline Reply replyOf(const QByteArray& raw) {
    Reply reply;
    reply.raw = raw;
    const QList<QByteArray> status = scoreboard_clients::statusLine(raw).split(' ');
    reply.status = status.value(1).toInt();
    const qsizetype body = raw.indexOf("\r\n\r\n");
    if (body >= 0)
        reply.json = QJsonDocument::fromJson(raw.mid(body + 4)).object();
    return reply;
}

inline Reply exchange(quint16 port, const Call& call) {
    return replyOf(
        scoreboard_clients::exchangeAll(port, {requestOf(port, call)}, {call.from}).front());
}

// The value the answer sets the session cookie to, and its attributes.
inline QByteArray setCookieOf(const Reply& reply) {
    return reply.header("Set-Cookie");
}
inline QByteArray cookieValueOf(const Reply& reply) {
    const QByteArray cookie = setCookieOf(reply);
    const qsizetype equals = cookie.indexOf('=');
    const qsizetype end = cookie.indexOf(';');
    return cookie.mid(equals + 1, end < 0 ? -1 : end - equals - 1);
}

} // namespace racecontrol_tests
