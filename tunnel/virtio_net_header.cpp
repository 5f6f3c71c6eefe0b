/*
 * Converts the virtio-net header between its bytes and a struct, one byte at a time, so neither
 * direction depends on the buffer's alignment or the struct's padding. Reading checks the length
 * first; writing has no length to check and relies on the caller for room.
 */
#include "tunnel/virtio_net_header.h"

namespace quorlin::tunnel {
namespace {

// Low byte first: the bytes 0x8C 0x05 give 0x058C, which is 1420.
uint16_t readLittle16(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

void putLittle16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

std::optional<VirtioNetHeader> readVirtioNetHeader(std::span<const uint8_t> bytes) {
    if (bytes.size() < kVirtioNetHeaderBytes)
        return std::nullopt;
    const uint8_t* at = bytes.data();
    return VirtioNetHeader{at[0],
                           at[1],
                           readLittle16(at + 2),
                           readLittle16(at + 4),
                           readLittle16(at + 6),
                           readLittle16(at + 8)};
}

void writeVirtioNetHeader(const VirtioNetHeader& header, uint8_t* out) {
    out[0] = header.flags;
    out[1] = header.gsoType;
    putLittle16(out + 2, header.headerLength);
    putLittle16(out + 4, header.gsoSize);
    putLittle16(out + 6, header.checksumStart);
    putLittle16(out + 8, header.checksumOffset);
}

}  // namespace quorlin::tunnel
