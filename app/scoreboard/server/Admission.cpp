#include "scoreboard/server/Admission.h"

#include <QHostInfo>
#include <QNetworkInterface>

namespace scoreboard {

namespace {

QHostAddress withoutScope(QHostAddress address) {
    address.setScopeId(QString());
    return address;
}

QList<QHostAddress> addressesFor(const QHostAddress& listening) {
    QList<QHostAddress> addresses;
    if (listening == QHostAddress::AnyIPv4 || listening == QHostAddress::AnyIPv6 ||
        listening == QHostAddress::Any) {
        for (const QHostAddress& address : QNetworkInterface::allAddresses())
            addresses.append(withoutScope(address));
    } else {
        addresses.append(listening);
    }
    // Both loopback addresses are this machine's however it listens:
    // "localhost" may stand for either.
    if (listening.isLoopback())
        addresses.append(
            {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)});
    return addresses;
}

} // namespace

Admission::Admission(const QHostAddress& listening)
    : Admission({QStringLiteral("localhost"), QHostInfo::localHostName()},
                addressesFor(listening)) {}

Admission::Admission(QStringList names, QList<QHostAddress> addresses)
    : names_(std::move(names)), addresses_(std::move(addresses)) {
    for (QString& name : names_)
        name = name.toLower();
    names_.removeAll(QString());
}

QByteArray Admission::refusal(const RequestHead& head) const {
    // The page takes no bodies; one of unknown length would hide the bytes
    // behind it from the gate.
    if (head.transferEncoding)
        return "501 Not Implemented";
    // Which of two headers a parser takes, or where it ends a folded one,
    // is its own choice: the gate would decide on another request than
    // the HTTP server answers.
    if (head.ambiguous)
        return "400 Bad Request";
    // The live channel is opened by HTTP/1.1 alone, with a Host.
    if (head.upgrade && (head.http10 || !head.host))
        return "400 Bad Request";
    if (!head.host)
        return head.http10 ? QByteArray() : QByteArray("400 Bad Request");
    if (!admitsHost(*head.host))
        return "421 Misdirected Request";
    // The page's own origin is the address its browser used: the Host.
    if (head.origin && head.origin->compare("http://" + *head.host, Qt::CaseInsensitive) != 0)
        return "403 Forbidden";
    // Qt HttpServer writes a line to standard error for every upgrade it
    // does not take; these never reach it. An Upgrade without "Connection:
    // upgrade" is no upgrade to one Qt version and one to the other, and
    // the bytes of a body would be read as the live channel's frames.
    if (head.upgrade &&
        (head.upgrade->compare("websocket", Qt::CaseInsensitive) != 0 || head.method != "GET" ||
         head.path != LiveChannelPath || !head.connectionUpgrade || !head.webSocketKey ||
         head.webSocketVersion != "13" || head.contentLength != 0))
        return "400 Bad Request";
    return {};
}

bool Admission::admitsHost(const QByteArray& host) const {
    QByteArray name = host;
    QByteArray port;
    if (name.startsWith('[')) {
        const qsizetype close = name.indexOf(']');
        if (close < 0)
            return false;
        port = name.mid(close + 1);
        name = name.mid(1, close - 1);
        if (!port.isEmpty() && !port.startsWith(':'))
            return false;
        port = port.mid(1);
    } else if (const qsizetype colon = name.lastIndexOf(':'); colon >= 0) {
        port = name.mid(colon + 1);
        name = name.left(colon);
    }
    // Any port: a relay or a tunnel forwards from a port of its own, and the
    // name alone is what a rebinding site controls.
    bool number = true;
    if (!port.isEmpty() && (port.toUInt(&number), !number))
        return false;
    if (name.endsWith('.'))
        name.chop(1);
    if (name.isEmpty())
        return false;
    const QString text = QString::fromLatin1(name);
    QHostAddress address;
    if (address.setAddress(text))
        return addresses_.contains(withoutScope(address));
    return names_.contains(text.toLower());
}

} // namespace scoreboard
