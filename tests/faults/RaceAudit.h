// Holds what the window read against what the simulated control unit sent.
//
// The unit's writes, laid end to end, are one byte stream made of whole
// replies: passage telegrams (13 bytes, "?" and a car nibble), status replies
// ("?:" and 15 or 17 more bytes) and the reset acknowledgement ("=$"). The
// window's reads, laid end to end, must be the start of that same stream:
// the tick reads every waiting byte at once and invents none. A telegram the
// window read alone, exactly one reply in one read, is recorded when its
// checksum holds and its car is in the table; one that came together with
// another reply, or in pieces, is dropped by design.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace race_audit {

struct RecordedPassage {
    std::string telegram;
    int car = 0;
    std::int32_t time = 0;
};

struct Figures {
    int telegramsSent = 0;   // passage telegrams in the unit's stream
    int readAlone = 0;       // read as exactly one reply in one read
    int toRecord = 0;        // of those, valid and of a car in the table
    int aloneButInvalid = 0; // read alone, but a wrong checksum or a car outside 1..8
    int lostTogether = 0;    // read whole, but with another reply in the same read
    int lostInPieces = 0;    // read across two or more reads
    int unread = 0;          // still on the line when the window stopped reading
    int readsTogether = 0;   // reads holding more than one reply
    int readsInPieces = 0;   // reads that did not end on a reply's end
};

struct Audit {
    Figures figures;
    std::vector<RecordedPassage> toRecord;  // in the order they were read
    std::vector<std::size_t> readsTogether; // indices of reads holding more than one reply
    // Empty when the reads are the start of the unit's stream; otherwise
    // where they part.
    std::string mismatch;
};

// One reply's place in the stream, [begin, end).
struct Reply {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool telegram = false;
};

// The stream cut into replies; an unknown byte makes a reply of its own.
std::vector<Reply> SplitReplies(std::string_view stream);

// The passage a telegram reports when it is valid and of a table car.
std::optional<RecordedPassage> PassageOf(std::string_view telegram);

Audit AuditRace(const std::vector<std::string>& writes, const std::vector<std::string>& reads);

std::string Describe(const Figures& figures);

} // namespace race_audit
