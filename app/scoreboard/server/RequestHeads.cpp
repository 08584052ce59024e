#include "scoreboard/server/RequestHeads.h"

#include <QList>

namespace scoreboard {

namespace {

bool named(const QByteArray& line, qsizetype colon, const char* name) {
    return line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0;
}

} // namespace

RequestHead parseHead(const QByteArray& head) {
    RequestHead parsed;
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
    parsed.method = request.value(0);
    const QByteArray target = request.value(1);
    qsizetype end = target.size();
    for (const char stop : {'?', '#'})
        if (const qsizetype at = target.indexOf(stop); at >= 0 && at < end)
            end = at;
    parsed.path = target.left(end);
    parsed.http10 = request.value(2) == "HTTP/1.0";
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (named(line, colon, "Host")) {
            parsed.hosts += 1;
            parsed.host = value;
        } else if (named(line, colon, "Sec-WebSocket-Key")) {
            parsed.webSocketKey = !value.isEmpty();
        } else if (named(line, colon, "Sec-WebSocket-Version")) {
            parsed.webSocketVersion = value;
        }
        if (named(line, colon, "Origin"))
            parsed.origin = value;
        else if (named(line, colon, "Upgrade"))
            parsed.upgrade = value.compare("websocket", Qt::CaseInsensitive) == 0;
        else if (named(line, colon, "Transfer-Encoding"))
            parsed.transferEncoding = true;
        else if (named(line, colon, "Content-Length"))
            parsed.contentLength = std::max<qint64>(0, value.toLongLong());
    }
    return parsed;
}

std::optional<RequestHead> HeadScanner::next() {
    if (stopped_)
        return std::nullopt;
    // Blank lines before a request line are allowed and skipped.
    while (start_ < bytes_.size() && (bytes_[start_] == '\r' || bytes_[start_] == '\n'))
        ++start_;
    // A head ends at an empty line. HTTP parsers take a bare LF for CRLF,
    // so this does too: "\n\n" and "\n\r\n" end a head as "\r\n\r\n" does.
    for (qsizetype at = std::max(start_, search_); at < bytes_.size(); ++at) {
        if (bytes_[at] != '\n')
            continue;
        qsizetype after = at + 1;
        if (after < bytes_.size() && bytes_[after] == '\r')
            ++after;
        if (after >= bytes_.size()) {
            search_ = at;
            return std::nullopt;
        }
        if (bytes_[after] != '\n')
            continue;
        RequestHead head = parseHead(bytes_.mid(start_, at - start_));
        start_ = after + 1 + head.contentLength;
        search_ = start_;
        stopped_ = head.transferEncoding;
        return head;
    }
    search_ = std::max(start_, bytes_.size());
    return std::nullopt;
}

} // namespace scoreboard
