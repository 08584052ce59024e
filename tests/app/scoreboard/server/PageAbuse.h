// The standings page abused from a thread of the test's own: more clients
// than it takes, more from one address than it gives one device, malformed,
// oversized, half-sent and slowly sent requests, requests for another host
// or from another site's page, a live client that never reads and some that
// talk, then a fresh page. The clients come from several loopback
// addresses, as devices in a room do. Everything runs in
// the calling thread, whose own event loop runs while its sockets wait; the
// page's server meets it only on the network. What must hold is checked on
// the way (Google Test's checks may fail in any thread).
#pragma once

#include "support/ScoreboardClients.h"

#include <QStringList>

#include <cstdint>

// A page's live channel, from an address of its own, with the states it
// received.
struct LiveClient {
    explicit LiveClient(quint16 port, const QHostAddress& from = QHostAddress::LocalHost);
    bool open() const { return raw.open(); }
    bool closed() const { return raw.closed(); }
    bool wasConnected() const { return raw.upgraded(); }
    qint64 lastVersion() const { return states.isEmpty() ? -1 : versionOf(states.back()); }
    static qint64 versionOf(const QString& state);

    scoreboard_clients::RawLiveClient raw;
    QStringList states;
};

// What the abuse saw, for the figures; the times on the steady clock.
struct AbuseFigures {
    int statesToEachReader = 0; // the fewest any reader got while the page was abused
    bool neverReaderDropped = false;
    int talkerSentMiB = 0;        // what a live client that talks got out
    long talkerGrowthKiB = 0;     // the process's resident memory meanwhile
    int talkersClosed = 0;        // of the live clients that send small messages
    qint64 slowClosedAfterMs = 0; // the last slow request, after its first byte
    std::int64_t startUs = 0;
    std::int64_t endUs = 0;
};

// Microseconds on the steady clock, the one the simulator's log stamps its
// lines with (CLOCK_MONOTONIC).
std::int64_t monotonicUs();

// requestMs: the time the page gives a request from its first byte.
AbuseFigures abusePage(quint16 port, int requestMs);
