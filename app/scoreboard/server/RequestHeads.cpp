#include "scoreboard/server/RequestHeads.h"

#include <QList>

#include <array>

namespace scoreboard {

namespace {

// The headers this reader decides on; each may come once.
enum Decided { Host, Origin, Upgrade, Connection, TransferEncoding, ContentLength, Key, Version };
constexpr std::array<const char*, 8> DecidedNames = {"Host",
                                                     "Origin",
                                                     "Upgrade",
                                                     "Connection",
                                                     "Transfer-Encoding",
                                                     "Content-Length",
                                                     "Sec-WebSocket-Key",
                                                     "Sec-WebSocket-Version"};

// A length as every parser reads it: digits only, and few enough of them.
std::optional<qint64> plainNumber(const QByteArray& value) {
    if (value.isEmpty() || value.size() > 15)
        return std::nullopt;
    for (const char c : value)
        if (c < '0' || c > '9')
            return std::nullopt;
    return value.toLongLong();
}

bool hasOption(const QByteArray& value, const char* option) {
    for (const QByteArray& each : value.split(','))
        if (each.trimmed().compare(option, Qt::CaseInsensitive) == 0)
            return true;
    return false;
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
    std::array<int, DecidedNames.size()> seen{};
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype colon = line.indexOf(':');
        // A folded line continues the header before it for one parser and
        // starts a header of its own for another; a name is one word.
        const QByteArray name = line.left(std::max<qsizetype>(colon, 0));
        if (name.isEmpty() || name.contains(' ') || name.contains('\t')) {
            parsed.ambiguous = true;
            continue;
        }
        const QByteArray value = line.mid(colon + 1).trimmed();
        std::size_t which = 0;
        while (which < DecidedNames.size() &&
               name.compare(DecidedNames[which], Qt::CaseInsensitive) != 0)
            ++which;
        if (which == DecidedNames.size())
            continue;
        if (++seen[which] > 1)
            parsed.ambiguous = true;
        switch (Decided(which)) {
        case Host:
            parsed.host = value;
            break;
        case Origin:
            parsed.origin = value;
            break;
        case Upgrade:
            parsed.upgrade = value;
            break;
        case Connection:
            parsed.connectionUpgrade = hasOption(value, "upgrade");
            break;
        case TransferEncoding:
            parsed.transferEncoding = true;
            break;
        case ContentLength:
            if (const std::optional<qint64> length = plainNumber(value))
                parsed.contentLength = *length;
            else
                parsed.ambiguous = true;
            break;
        case Key:
            parsed.webSocketKey = !value.isEmpty();
            break;
        case Version:
            parsed.webSocketVersion = value;
            break;
        }
    }
    return parsed;
}

void HeadScanner::append(const QByteArray& bytes) {
    QByteArray after = bytes;
    if (!head_) {
        bytes_ += bytes;
        findHead();
        if (!head_)
            return;
        after = bytes_.mid(search_);
        bytes_.clear();
    }
    const qsizetype body = qsizetype(std::min<qint64>(bodyLeft_, after.size()));
    bodyLeft_ -= body;
    for (qsizetype at = body; at < after.size() && !more_; ++at)
        more_ = after[at] != '\r' && after[at] != '\n';
}

void HeadScanner::findHead() {
    // Blank lines before a request line are allowed and skipped.
    qsizetype start = 0;
    while (start < bytes_.size() && (bytes_[start] == '\r' || bytes_[start] == '\n'))
        ++start;
    // A head ends at an empty line. HTTP parsers take a bare LF for CRLF,
    // so this does too: "\n\n" and "\n\r\n" end a head as "\r\n\r\n" does.
    for (qsizetype at = std::max(start, search_); at < bytes_.size(); ++at) {
        if (bytes_[at] != '\n')
            continue;
        qsizetype after = at + 1;
        if (after < bytes_.size() && bytes_[after] == '\r')
            ++after;
        if (after >= bytes_.size()) {
            search_ = at;
            return;
        }
        if (bytes_[after] != '\n')
            continue;
        head_ = parseHead(bytes_.mid(start, at - start));
        bodyLeft_ = head_->contentLength;
        search_ = after + 1; // where the body begins
        return;
    }
    search_ = std::max(start, bytes_.size());
}

} // namespace scoreboard
