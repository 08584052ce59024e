#include "RaceAudit.h"

#include "sim/wire.h"

#include <algorithm>

namespace race_audit {

namespace {

unsigned nibble(char c) {
    return static_cast<unsigned char>(c) & 0x0Fu;
}

// Every reply ends with its first '$': the bytes before it are nibble
// characters (0x30 to 0x3F), a start character or '='. The prefix alone
// cannot tell them apart: a telegram of car 10 starts with "?:" as a status
// reply does.
std::size_t replyLength(std::string_view rest) {
    const std::size_t end = rest.substr(0, sim::LongStatusLength).find('$');
    if (end != std::string_view::npos)
        return end + 1;
    // A reply the log ends in the middle of, or a byte of no reply at all.
    return rest.size() < sim::LongStatusLength ? rest.size() : 1;
}

} // namespace

std::vector<Reply> SplitReplies(std::string_view stream) {
    std::vector<Reply> replies;
    for (std::size_t at = 0; at < stream.size();) {
        const std::string_view rest = stream.substr(at);
        const std::size_t length = replyLength(rest);
        const bool telegram = length == sim::TelegramLength && rest.starts_with("?");
        replies.push_back({at, at + length, telegram});
        at += length;
    }
    return replies;
}

std::optional<RecordedPassage> PassageOf(std::string_view telegram) {
    if (telegram.size() != sim::TelegramLength)
        return std::nullopt;
    if (telegram[11] != sim::ChecksumOf(telegram.substr(1, 10)))
        return std::nullopt;
    const int car = int(nibble(telegram[1]));
    if (car < 1 || car > 8)
        return std::nullopt;
    // Four bytes, most significant first, each sent low nibble first.
    std::uint32_t time = 0;
    for (std::size_t pair = 2; pair < 10; pair += 2)
        time = (time << 8) | (nibble(telegram[pair + 1]) << 4) | nibble(telegram[pair]);
    return RecordedPassage{std::string(telegram), car, std::int32_t(time)};
}

Audit AuditRace(const std::vector<std::string>& writes, const std::vector<std::string>& reads) {
    std::string stream;
    for (const std::string& write : writes)
        stream += write;
    const std::vector<Reply> replies = SplitReplies(stream);

    Audit audit;
    Figures& f = audit.figures;
    for (const Reply& reply : replies)
        f.telegramsSent += reply.telegram ? 1 : 0;

    std::size_t at = 0;   // stream offset of the next read
    std::size_t next = 0; // first reply that ends after `at`
    for (std::size_t r = 0; r < reads.size(); ++r) {
        const std::string& read = reads[r];
        if (std::string_view(stream).substr(at, read.size()) != read) {
            audit.mismatch = "read " + std::to_string(r) + " '" + read +
                             "' is not what the unit sent at byte " + std::to_string(at);
            return audit;
        }
        const std::size_t end = at + read.size();
        // The replies this read touches: [next, past).
        std::size_t past = next;
        while (past < replies.size() && replies[past].begin < end)
            ++past;
        const bool onBounds =
            past > next && replies[next].begin == at && replies[past - 1].end == end;
        if (!onBounds)
            ++f.readsInPieces;
        if (past - next > 1) {
            ++f.readsTogether;
            audit.readsTogether.push_back(r);
        }
        for (std::size_t i = next; i < past; ++i) {
            const Reply& reply = replies[i];
            if (!reply.telegram || reply.end > end)
                continue; // a telegram still open is counted where it ends
            if (reply.begin < at) {
                ++f.lostInPieces;
            } else if (past - next > 1) {
                ++f.lostTogether;
            } else {
                ++f.readAlone;
                const std::string_view bytes =
                    std::string_view(stream).substr(reply.begin, reply.end - reply.begin);
                if (auto passage = PassageOf(bytes)) {
                    ++f.toRecord;
                    audit.toRecord.push_back(std::move(*passage));
                } else {
                    ++f.aloneButInvalid;
                }
            }
        }
        while (next < replies.size() && replies[next].end <= end)
            ++next;
        at = end;
    }
    for (std::size_t i = next; i < replies.size(); ++i) {
        if (!replies[i].telegram)
            continue;
        if (replies[i].begin < at)
            ++f.lostInPieces; // begun in the last read, never finished
        else
            ++f.unread;
    }
    return audit;
}

std::string Describe(const Figures& f) {
    return "telegrams sent " + std::to_string(f.telegramsSent) + ", read alone " +
           std::to_string(f.readAlone) + " (to record " + std::to_string(f.toRecord) +
           ", invalid or foreign car " + std::to_string(f.aloneButInvalid) +
           "), lost with another reply in one read " + std::to_string(f.lostTogether) + " (in " +
           std::to_string(f.readsTogether) + " reads), lost in pieces " +
           std::to_string(f.lostInPieces) + " (" + std::to_string(f.readsInPieces) +
           " reads not on a reply's bounds), unread at the end " + std::to_string(f.unread);
}

} // namespace race_audit
