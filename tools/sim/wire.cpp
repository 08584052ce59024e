/*
 * Builds the unit's messages as strings, one character per nibble. Both encoders append their
 * fields through NibbleChar(), then the checksum over what follows the fixed prefix, then '$'. The
 * order of the appends is therefore the wire format itself.
 */
#include "sim/wire.h"

#include <stdexcept>

namespace sim {

char NibbleChar(unsigned nibble) {
    return static_cast<char>(0x30u | (nibble & 0x0Fu));
}

char ChecksumOf(std::string_view bytes) {
    unsigned sum = 0;
    for (const char c : bytes)
        sum += static_cast<unsigned char>(c) & 0x0Fu;
    // The sum may exceed 15; NibbleChar() keeps only its low four bits.
    return NibbleChar(sum);
}

std::string EncodePassage(const Passage& passage) {
    const auto time = static_cast<std::uint32_t>(passage.timeMs);
    std::string out = "?";
    out += NibbleChar(passage.car);
    // Four bytes, most significant first; each byte goes out low nibble first.
    for (int shift = 24; shift >= 0; shift -= 8) {
        // For 0x12345678 the bytes 12, 34, 56, 78 go out as "21436587".
        const unsigned byte = (time >> shift) & 0xFFu;
        out += NibbleChar(byte);
        out += NibbleChar(byte >> 4);
    }
    out += NibbleChar(passage.sensor);
    char checksum = ChecksumOf(std::string_view(out).substr(1));
    // The addition wraps within the nibble: '?' becomes '0', so the byte is still a valid nibble
    // character but always differs from the right one.
    if (passage.wrongChecksum)
        checksum = NibbleChar(static_cast<unsigned>(checksum) + 1);
    out += checksum;
    out += '$';
    return out;
}

std::string EncodeStatus(const UnitStatus& status, int length) {
    if (length != ShortStatusLength && length != LongStatusLength)
        throw std::invalid_argument("status reply length must be 17 or 19");
    std::string out = "?:";
    for (const unsigned level : status.fuel)
        out += NibbleChar(level);
    out += NibbleChar(status.startLight);
    out += NibbleChar(status.mode);
    out += NibbleChar(status.pitLaneBits);
    out += NibbleChar(status.pitLaneBits >> 4);
    out += NibbleChar(status.display);
    if (length == LongStatusLength) {
        // Zero nibbles add nothing to the sum, so both lengths carry the same checksum.
        out += NibbleChar(0);
        out += NibbleChar(0);
    }
    out += ChecksumOf(std::string_view(out).substr(2));
    out += '$';
    return out;
}

std::string HexText(std::string_view bytes) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out += Digits[byte >> 4];
        out += Digits[byte & 0x0Fu];
    }
    return out;
}

} // namespace sim
