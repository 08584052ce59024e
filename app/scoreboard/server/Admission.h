// Whom the page answers. A browser sends the name it used in Host and the
// page that opened a connection in Origin: a host name of somebody else's
// that resolves to this machine (DNS rebinding) or a script of another site
// must not read the standings or the state of the link.
#pragma once

#include "scoreboard/server/RequestHeads.h"

#include <QHostAddress>
#include <QList>
#include <QStringList>

namespace scoreboard {

class Admission {
public:
    // The names and addresses a request may name in Host: "localhost", this
    // machine's name and the addresses the server listens on (for an
    // address of any interface, every address of the machine, as a phone
    // uses the PC's address on the network), with a port or without.
    explicit Admission(const QHostAddress& listening);
    Admission(QStringList names, QList<QHostAddress> addresses);

    // The status line the gate refuses a request with, or empty if the
    // server may answer it.
    QByteArray refusal(const RequestHead& head) const;

private:
    bool admitsHost(const QByteArray& host) const;

    QStringList names_;
    QList<QHostAddress> addresses_;
};

// The path of the live channel, the only one that upgrades.
inline constexpr char LiveChannelPath[] = "/live";

} // namespace scoreboard
