// The standings page abused from a thread of the test's own: more clients
// than it takes, malformed, oversized and half-sent requests, a live client
// that never reads and one that talks, then a fresh page. Everything runs in
// the calling thread, whose own event loop runs while its sockets wait; the
// page's server meets it only on the network. What must hold is checked on
// the way (Google Test's checks may fail in any thread).
#pragma once

#include <QStringList>
#include <QWebSocket>

#include <cstdint>

// A page's live channel, with the states it received.
struct LiveClient {
    explicit LiveClient(quint16 port);
    bool open() const { return socket.state() == QAbstractSocket::ConnectedState; }
    qint64 lastVersion() const { return states.isEmpty() ? -1 : versionOf(states.back()); }
    static qint64 versionOf(const QString& state);

    QWebSocket socket;
    QStringList states;
    bool wasConnected = false;
};

// What the abuse saw, for the figures; the times on the steady clock.
struct AbuseFigures {
    int statesToEachReader = 0; // the fewest any reader got while the page was abused
    bool neverReaderDropped = false;
    int talkerSentMiB = 0;    // what a live client that talks got out
    long talkerGrowthKiB = 0; // the process's resident memory meanwhile
    std::int64_t startUs = 0;
    std::int64_t endUs = 0;
};

// Microseconds on the steady clock, the one the simulator's log stamps its
// lines with (CLOCK_MONOTONIC).
std::int64_t monotonicUs();

AbuseFigures abusePage(quint16 port);
