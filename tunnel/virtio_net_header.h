#pragma once
// The virtio-net header (struct virtio_net_hdr of <linux/virtio_net.h>) that a TUN device
// opened with IFF_VNET_HDR puts in front of every packet it reads and expects in front of every
// packet written to it. It says whether the packet is a large segment still to be cut into
// segments of `gsoSize` payload bytes, and whether a checksum is still to be completed. The
// fields are little-endian, as on every host this runs on (the device's default: native order).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace quorlin::tunnel {

inline constexpr size_t kVirtioNetHeaderBytes = 10;

// flags
inline constexpr uint8_t kVirtioNeedsChecksum = 1;  // complete the sum from checksumStart
// gsoType
inline constexpr uint8_t kVirtioGsoNone = 0;
inline constexpr uint8_t kVirtioGsoTcpV4 = 1;
inline constexpr uint8_t kVirtioGsoEcn = 0x80;  // added to the type: CWR set on the first segment

struct VirtioNetHeader {
    uint8_t flags = 0;
    uint8_t gsoType = kVirtioGsoNone;
    uint16_t headerLength = 0;  // IP and TCP headers: a hint from the kernel, not to be trusted
    uint16_t gsoSize = 0;       // payload bytes per segment
    uint16_t checksumStart = 0;
    uint16_t checksumOffset = 0;  // of the checksum field, from checksumStart
};

// nullopt when fewer than kVirtioNetHeaderBytes are given.
std::optional<VirtioNetHeader> readVirtioNetHeader(std::span<const uint8_t> bytes);
// Writes kVirtioNetHeaderBytes at `out`.
void writeVirtioNetHeader(const VirtioNetHeader& header, uint8_t* out);

}  // namespace quorlin::tunnel
