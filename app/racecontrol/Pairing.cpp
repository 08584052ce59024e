/*
 * Pairs devices by a six-digit code and then recognises them by cookie and token. pair() is the
 * way in: it turns away a waiting device, then compares the code, then checks for room, and only
 * then makes a session. Wrong codes are counted across devices; reaching the limit replaces the
 * code and makes the device that gave the last one wait. The other methods look the cookie up
 * through find().
 */
#include "racecontrol/Pairing.h"

#include <QRandomGenerator>

#include <array>

namespace racecontrol {

bool sameSecret(QByteArrayView a, QByteArrayView b) {
    // The lengths are no secret: every cookie and token has the same one.
    if (a.size() != b.size())
        return false;
    // Gathers the differing bits of every byte instead of stopping at the first, so the loop runs
    // the full length. A single differing pair leaves a bit set that no later byte can clear.
    unsigned char differ = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

QByteArray freshSecret() {
    // Eight words of 32 bits are 32 bytes, which make 43 characters of base64 once the padding is
    // dropped.
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()),
                           qsizetype(words.size() * sizeof(quint32)));
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QString freshCode() {
    // Draws 0 to 999999 and pads with zeros, so 42 becomes "000042" and the code keeps its six
    // digits.
    return QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000u), 6, 10,
                                    QLatin1Char('0'));
}

QString deviceOf(const QHostAddress& address) {
    if (address.isLoopback())
        return QStringLiteral("loopback");
    // Despite its name this is also true for a plain IPv4 address, so both forms leave here as the
    // same text.
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped)
        return QHostAddress(v4).toString();
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        Q_IPV6ADDR bytes = address.toIPv6Address();
        // Clears the lower 64 bits, so addresses that differ only there share one wait.
        for (int i = 8; i < 16; ++i)
            bytes[i] = 0;
        return QHostAddress(bytes).toString() + QStringLiteral("/64");
    }
    return address.toString();
}

Pairing::Pairing(const Limits& limits) : limits_(limits), code_(freshCode()) {}

int Pairing::waitingMilliseconds(const QString& device) {
    const auto until = waiting_.find(device);
    if (until == waiting_.end())
        return 0;
    if (until->hasExpired()) {
        waiting_.erase(until);
        return 0;
    }
    // At least 1, because the timer can run out between the two calls and a 0 would tell pair()
    // that nobody waits.
    return int(std::max<qint64>(1, until->remainingTime()));
}

Pairing::Outcome Pairing::pair(const QHostAddress& from, QByteArrayView code) {
    const QString device = deviceOf(from);
    Outcome outcome;
    // Comes before the comparison, so during the wait even the right code is refused and no guess
    // is counted.
    if (const int wait = waitingMilliseconds(device); wait > 0) {
        outcome.kind = Outcome::Kind::Waiting;
        // Rounded up to whole seconds: 1 ms gives 1, 59001 ms gives 60.
        outcome.waitSeconds = (wait + 999) / 1000;
        return outcome;
    }
    if (!sameSecret(code, code_.toLatin1())) {
        outcome.kind = Outcome::Kind::WrongCode;
        // The count goes up for every device's wrong codes together, and a successful pairing does
        // not reset it. With a limit of 5, five devices with one wrong code each replace the code,
        // and only the fifth has to wait.
        if (++wrong_ >= limits_.wrongCodes) {
            code_ = freshCode();
            wrong_ = 0;
            outcome.replaced = true;
            // The set stays bounded however many devices guess: expired
            // waits go first, then the oldest (a device that lost its wait
            // gains only the guesses that the next replacement ends anyway).
            for (auto it = waiting_.begin(); it != waiting_.end();)
                it = it->hasExpired() ? waiting_.erase(it) : std::next(it);
            if (waiting_.size() >= limits_.waitingDevices) {
                auto oldest = waiting_.begin();
                for (auto it = waiting_.begin(); it != waiting_.end(); ++it)
                    if (it->deadlineNSecs() < oldest->deadlineNSecs())
                        oldest = it;
                waiting_.erase(oldest);
            }
            // Adds a new entry: this device's earlier wait, if any, had run out and was erased by
            // waitingMilliseconds() above.
            waiting_.insert(device, QDeadlineTimer(limits_.waitMilliseconds));
            outcome.waitSeconds = (limits_.waitMilliseconds + 999) / 1000;
        }
        return outcome;
    }
    // Checked after the code, so only a device with the right code learns that there is no room.
    // The code stays valid for the next try.
    if (devices() >= limits_.devices) {
        outcome.kind = Outcome::Kind::Full;
        return outcome;
    }
    sessions_.push_back({freshSecret(), freshSecret()});
    outcome.kind = Outcome::Kind::Paired;
    outcome.cookie = sessions_.back().cookie;
    outcome.token = sessions_.back().token;
    return outcome;
}

const Pairing::PairedSession* Pairing::find(QByteArrayView cookie) const {
    // Goes on after a match, so the time does not tell which session it was. The pointer goes into
    // sessions_ and is void once a session is added or erased.
    const PairedSession* found = nullptr;
    for (const PairedSession& session : sessions_)
        if (sameSecret(cookie, session.cookie))
            found = &session;
    return found;
}

bool Pairing::knows(QByteArrayView cookie) const {
    return find(cookie) != nullptr;
}

bool Pairing::allows(QByteArrayView cookie, QByteArrayView token) const {
    const PairedSession* session = find(cookie);
    return session && sameSecret(token, session->token);
}

QByteArray Pairing::tokenOf(QByteArrayView cookie) const {
    const PairedSession* session = find(cookie);
    return session ? session->token : QByteArray();
}

bool Pairing::end(QByteArrayView cookie) {
    const PairedSession* session = find(cookie);
    if (!session)
        return false;
    // The pointer's distance from the start of the vector is the index to erase; pointers from
    // earlier finds must not be used after this.
    sessions_.erase(sessions_.begin() + (session - sessions_.data()));
    return true;
}

} // namespace racecontrol
