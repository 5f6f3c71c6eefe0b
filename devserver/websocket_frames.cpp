/*
 * Decodes one client frame at a time from a byte buffer and encodes server frames onto the end of
 * a vector. The parser checks the two fixed bytes, then any extended length, then the limits, and
 * writes to the buffer only once the whole frame is there. An incomplete result therefore leaves
 * the bytes as they were, to be parsed again with more appended. Nothing is remembered between
 * calls: the caller advances by frameBytes.
 */
#include "devserver/websocket_frames.h"

namespace quorlin::devserver {
namespace {

constexpr uint8_t kFin = 0x80;
constexpr uint8_t kReservedBits = 0x70;
constexpr uint8_t kMasked = 0x80;
constexpr size_t kMaxControlPayload = 125;

// RFC 6455 reserves the gaps, 0x3 to 0x7 and 0xb to 0xf.
bool knownOpcode(uint8_t op) {
    return op <= 0x2 || (op >= 0x8 && op <= 0xa);
}

}  // namespace

FrameOutcome parseClientFrame(std::span<uint8_t> bytes, size_t maxPayload, ClientFrame& frame) {
    if (bytes.size() < 2)
        return FrameOutcome::incomplete;
    uint8_t first = bytes[0];
    uint8_t second = bytes[1];
    uint8_t op = first & 0x0f;
    if ((first & kReservedBits) != 0 || !knownOpcode(op) || (second & kMasked) == 0)
        return FrameOutcome::refused;
    bool control = (op & 0x8) != 0;
    bool fin = (first & kFin) != 0;
    uint64_t length = second & 0x7f;
    size_t header = 2;
    if (length == 126) {
        if (bytes.size() < 4)
            return FrameOutcome::incomplete;
        // Big-endian: bytes 0x01 0x2c give 300.
        length = (uint64_t{bytes[2]} << 8) | bytes[3];
        header = 4;
    } else if (length == 127) {
        if (bytes.size() < 10)
            return FrameOutcome::incomplete;
        length = 0;
        for (size_t i = 2; i < 10; ++i)
            length = (length << 8) | bytes[i];
        header = 10;
    }
    if (control && (!fin || length > kMaxControlPayload))
        return FrameOutcome::refused;
    // Judged from the header alone, so an oversized frame is turned away without buffering its
    // payload.
    if (length > maxPayload)
        return FrameOutcome::tooLarge;
    size_t maskAt = header;
    size_t payloadAt = header + 4;
    if (bytes.size() < payloadAt + length)
        return FrameOutcome::incomplete;
    const uint8_t* mask = &bytes[maskAt];
    uint8_t* payload = &bytes[payloadAt];
    // XOR undoes itself, so unmasking the same bytes twice would mask them again.
    for (size_t i = 0; i < length; ++i)
        payload[i] ^= mask[i & 3];
    frame.opcode = static_cast<Opcode>(op);
    frame.fin = fin;
    frame.payload = bytes.subspan(payloadAt, static_cast<size_t>(length));
    frame.frameBytes = payloadAt + static_cast<size_t>(length);
    return FrameOutcome::complete;
}

void appendServerFrame(std::vector<uint8_t>& out, Opcode opcode, std::span<const uint8_t> payload) {
    out.push_back(static_cast<uint8_t>(kFin | static_cast<uint8_t>(opcode)));
    size_t n = payload.size();
    if (n < 126) {
        out.push_back(static_cast<uint8_t>(n));
    } else if (n <= 0xffff) {
        // A payload of 300 bytes is announced as 126, 0x01, 0x2c.
        out.push_back(126);
        out.push_back(static_cast<uint8_t>(n >> 8));
        out.push_back(static_cast<uint8_t>(n));
    } else {
        out.push_back(127);
        for (int shift = 56; shift >= 0; shift -= 8)
            out.push_back(static_cast<uint8_t>(uint64_t{n} >> shift));
    }
    out.insert(out.end(), payload.begin(), payload.end());
}

std::vector<uint8_t> closePayload(uint16_t code) {
    return {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
}

}  // namespace quorlin::devserver
