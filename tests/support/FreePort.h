// Ports on 127.0.0.1 for the standings page of a test or benchmark.
#pragma once

#include <QHostAddress>
#include <QTcpServer>

// A port nothing listened on a moment ago. Another process may take it
// before it is used: suites that run side by side listen with
// listenOnAFreePort instead.
inline quint16 freeLocalPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// The port `listen(port)` got, asking for another while it says a suite
// running beside this one took the port first; 0 if none was got.
template <typename Listen> quint16 listenOnAFreePort(Listen&& listen) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        const quint16 port = freeLocalPort();
        if (port != 0 && listen(port))
            return port;
    }
    return 0;
}
