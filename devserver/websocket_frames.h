#pragma once
// WebSocket frames (RFC 6455) as the data channel speaks them once the upgrade is done: frames
// from the client arrive masked and are unmasked in place; frames to the client go out unmasked
// and whole (FIN set). Parsing works on whatever a large socket read brought in, so that a
// chunk holding many packets costs one read and no per-frame allocation.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quorlin::devserver {

enum class Opcode : uint8_t {
    continuation = 0x0,
    text = 0x1,
    binary = 0x2,
    close = 0x8,
    ping = 0x9,
    pong = 0xa,
};

struct ClientFrame {
    Opcode opcode = Opcode::binary;
    bool fin = true;
    std::span<uint8_t> payload;  // unmasked, inside the bytes that were parsed
    size_t frameBytes = 0;       // header and payload: how far to advance
};

enum class FrameOutcome {
    complete,    // a frame is in ClientFrame
    incomplete,  // more bytes are needed
    refused,     // a protocol violation: the channel must close with kCloseProtocolError
    tooLarge,    // a payload over the limit: the channel must close with kCloseTooLarge
};

inline constexpr uint16_t kCloseGoingAway = 1001;
inline constexpr uint16_t kCloseProtocolError = 1002;
inline constexpr uint16_t kCloseTooLarge = 1009;

// Parses the frame at the start of `bytes`. A client frame must be masked, use no reserved bits
// and a known opcode; a control frame must be final and carry at most 125 bytes; a data frame
// may carry at most `maxPayload` bytes.
FrameOutcome parseClientFrame(std::span<uint8_t> bytes, size_t maxPayload, ClientFrame& frame);

// Appends one unmasked final frame to `out`.
void appendServerFrame(std::vector<uint8_t>& out, Opcode opcode, std::span<const uint8_t> payload);

// The payload of a close frame: the status code, big-endian.
std::vector<uint8_t> closePayload(uint16_t code);

}  // namespace quorlin::devserver
