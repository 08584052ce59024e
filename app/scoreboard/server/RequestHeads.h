// The head of the request on one connection, read from its raw bytes as they
// arrive, before the HTTP server parses them: the gate decides on it alone,
// whatever HTTP server or Qt version sits behind it. Every answer closes its
// connection, so a connection carries one request.
#pragma once

#include <QByteArray>

#include <optional>

namespace scoreboard {

struct RequestHead {
    QByteArray method;
    QByteArray path; // the target up to '?' or '#'
    bool http10 = false;
    std::optional<QByteArray> host;
    std::optional<QByteArray> origin;
    std::optional<QByteArray> upgrade; // the protocol asked for, "websocket" in any case
    bool connectionUpgrade = false;    // "upgrade" among the Connection's options
    bool webSocketKey = false;         // a Sec-WebSocket-Key that is not empty
    QByteArray webSocketVersion;
    bool transferEncoding = false; // a body this reader cannot measure
    qint64 contentLength = 0;
    // A head that two parsers may read in two ways: a header this reader
    // decides on given twice (which one counts is each parser's own
    // choice), a line without a name and a colon, a folded line, a space
    // before the colon, a Content-Length that is not a plain number.
    bool ambiguous = false;
};

// Parses one head ("request line CRLF *(header CRLF)"), without the blank
// line that ends it. Header names are matched case-insensitively; a bare LF
// ends a line as CRLF does.
RequestHead parseHead(const QByteArray& head);

// Finds the head of a connection's request in its bytes, and whether more
// follows the body that its Content-Length announces.
class HeadScanner {
public:
    void append(const QByteArray& bytes);
    // Once the head has all come.
    const std::optional<RequestHead>& head() const { return head_; }
    // Bytes after the request and its body, blank lines aside: a second
    // request, or frames sent before the live channel was opened.
    bool more() const { return more_; }

private:
    void findHead();

    QByteArray bytes_;
    qsizetype search_ = 0; // where to go on looking for the head's end
    std::optional<RequestHead> head_;
    qint64 bodyLeft_ = 0; // of the body, bytes still to come
    bool more_ = false;
};

} // namespace scoreboard
