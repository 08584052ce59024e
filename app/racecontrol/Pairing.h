// Who may change the race: the devices that entered the code shown in the
// window's status log. Each gets a session, known by a cookie the browser
// keeps and a token the page keeps, both random and both needed for every
// change. Only in memory: every session is gone when the program ends.
#pragma once

#include "racecontrol/Limits.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDeadlineTimer>
#include <QHash>
#include <QHostAddress>
#include <QString>

#include <vector>

namespace racecontrol {

// Equal secrets, in a time that does not depend on where they differ.
bool sameSecret(QByteArrayView a, QByteArrayView b);

// A fresh secret of 256 bits from the system's cryptographic source, as
// URL-safe base64 (fit for a cookie and a header).
QByteArray freshSecret();
// A fresh code of six digits from the same source.
QString freshCode();

// The device behind an address, as the waits count them: the whole
// loopback range (and ::1) is this machine, an IPv4 address mapped into
// IPv6 is that IPv4 address, and an IPv6 address stands for its /64, the
// network a device chooses its temporary addresses in.
QString deviceOf(const QHostAddress& address);

class Pairing {
public:
    explicit Pairing(const Limits& limits = Limits{});

    QString code() const { return code_; }

    struct Outcome {
        enum class Kind {
            Paired,
            WrongCode,
            Waiting, // this device gave too many wrong codes lately
            Full,    // as many devices paired as allowed
        };
        Kind kind = Kind::WrongCode;
        QByteArray cookie; // when paired
        QByteArray token;
        bool replaced = false; // the wrong code used up the code
        int waitSeconds = 0;   // when waiting: how long still
    };
    Outcome pair(const QHostAddress& from, QByteArrayView code);

    // Whether the cookie names a session and the token is that session's.
    bool knows(QByteArrayView cookie) const;
    bool allows(QByteArrayView cookie, QByteArrayView token) const;
    // The session's token, for its page after a reload.
    QByteArray tokenOf(QByteArrayView cookie) const;
    // Ends the session the cookie names; false if there is none.
    bool end(QByteArrayView cookie);
    int devices() const { return static_cast<int>(sessions_.size()); }

private:
    struct PairedSession {
        QByteArray cookie;
        QByteArray token;
    };
    // The session of the cookie, looked at in every session's full length.
    const PairedSession* find(QByteArrayView cookie) const;
    int waitingMilliseconds(const QString& device);

    Limits limits_;
    QString code_;
    int wrong_ = 0; // wrong codes since the code was made
    std::vector<PairedSession> sessions_;
    QHash<QString, QDeadlineTimer> waiting_; // device -> until when
};

} // namespace racecontrol
