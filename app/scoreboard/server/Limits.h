// What the standings page's server allows its clients. Plain values, so that
// the window's environment can carry them and tests can shorten them.
#pragma once

#include <cstdint>

namespace scoreboard {

struct Limits {
    // Connections of any kind at once; the next one gets 503. A browser holds
    // one (the live channel): page loads are answered with "Connection: close".
    int connections = 64;
    // Connections from one device at once, so that one device cannot take
    // every place from the others in the room.
    int connectionsPerDevice = 16;
    // The last free places are kept for devices that hold fewer than
    // newcomerConnections: a device with several addresses, each counted
    // on its own, cannot take them, and a browser still loads the page
    // (the page, its two files and the live channel).
    int keptPlaces = 16;
    int newcomerConnections = 4;
    // Every address of this machine is one device: any local user can
    // bind all of 127.0.0.0/8. The suites that play a room of devices on
    // one machine count each loopback address on its own.
    bool loopbackIsOneDevice = true;
    // Bytes a connection may send before its request is complete.
    std::int64_t requestBytes = 16 * 1024;
    // A connection that has sent nothing in this time is closed.
    int idleMilliseconds = 10000;
    // A request not complete this long after its first byte is closed,
    // however slowly its bytes come: otherwise a byte every few seconds
    // holds a place for ever.
    int requestMilliseconds = 10000;
    // Bytes waiting to go to one live client, whatever the server writes
    // (states, heartbeats, the protocol's own frames); beyond them it is
    // dropped.
    std::int64_t pendingBytes = 256 * 1024;
    // Each live client is pinged this often, and gets a heartbeat message
    // that its page can see (a browser's script never sees the pings). A
    // phone that went to sleep keeps its connection open without answering.
    int heartbeatMilliseconds = 15000;
    // Pings a client may leave unanswered; at the next it is closed.
    int unansweredPings = 2;
    // Refused requests are counted and reported on standard error at most
    // this often, in one line: a client can send thousands a second.
    int reportMilliseconds = 60000;
};

} // namespace scoreboard
