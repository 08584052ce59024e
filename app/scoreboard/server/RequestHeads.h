// The heads of the requests on one connection, read from its raw bytes as
// they arrive, before the HTTP server parses them: the gate decides on them
// alone, whatever HTTP server or Qt version sits behind it.
#pragma once

#include <QByteArray>

#include <optional>

namespace scoreboard {

struct RequestHead {
    QByteArray method;
    QByteArray path; // the target up to '?' or '#'
    bool http10 = false;
    std::optional<QByteArray> host; // the last, if several
    int hosts = 0;
    std::optional<QByteArray> origin;
    bool upgrade = false;      // "Upgrade: websocket"
    bool webSocketKey = false; // a Sec-WebSocket-Key that is not empty
    QByteArray webSocketVersion;
    bool transferEncoding = false; // a body this reader cannot measure
    qint64 contentLength = 0;
};

// Parses one head ("request line CRLF *(header CRLF)"), without the blank
// line that ends it. Header names are matched case-insensitively; a bare LF
// ends a line as CRLF does.
RequestHead parseHead(const QByteArray& head);

// Finds the heads in a connection's bytes, each once, skipping the bodies
// that Content-Length announces. A head followed by a body of unknown length
// (Transfer-Encoding) is the last it finds.
class HeadScanner {
public:
    void append(const QByteArray& bytes) { bytes_ += bytes; }
    std::optional<RequestHead> next();

private:
    QByteArray bytes_;
    qsizetype start_ = 0;  // where the next head begins
    qsizetype search_ = 0; // where to go on looking for its end
    bool stopped_ = false;
};

} // namespace scoreboard
