// What the simulated control unit puts on the line: passage telegrams, status
// replies and the reset acknowledgement, byte for byte as the real unit sends
// them. Written from the wire format alone, so that decoding these bytes with
// the timer's own telegram module is a real cross-check.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

// Length of a passage telegram: '?', car, 8 timestamp nibbles, sensor,
// checksum, '$'.
inline constexpr std::size_t TelegramLength = 13;

// The two lengths of status reply that units in the field send.
inline constexpr int ShortStatusLength = 17;
inline constexpr int LongStatusLength = 19;

// The reply to a complete reset command.
inline constexpr std::string_view ResetAck = "=$";

// The unit writes every nibble as 0x30 | nibble: '0'..'9', then ':' ';' '<'
// '=' '>' '?' for 10..15.
char NibbleChar(unsigned nibble);

// (sum of the low nibbles of the bytes AND 0x0F) OR 0x30.
char ChecksumOf(std::string_view bytes);

struct Passage {
    unsigned car = 1;           // 0..15 on the wire; the track has 1..8
    std::int32_t timeMs = 0;    // unit clock, wraps like the unit's 32-bit counter
    unsigned sensor = 1;        // position 11; 1 is the finish line
    bool wrongChecksum = false; // fault: checksum byte off by one nibble
};

std::string EncodePassage(const Passage& passage);

// Bytes as upper-case hexadecimal digit pairs, as the event log shows them.
std::string HexText(std::string_view bytes);

struct UnitStatus {
    std::array<unsigned, 8> fuel{15, 15, 15, 15, 15, 15, 15, 15};
    unsigned startLight = 0;
    unsigned mode = 0;
    unsigned pitLaneBits = 0; // one bit per car, two nibbles, car 1 in bit 0
    unsigned display = 0;
};

// "?:" then the status nibbles, checksum and "$"; 17 bytes, or 19 with two
// extra nibbles as some units send.
std::string EncodeStatus(const UnitStatus& status, int length = ShortStatusLength);

} // namespace sim
