#pragma once
// The one's-complement sum of RFC 1071, as IPv4, TCP and UDP headers carry it.
//
// A sum is kept wide and folded at the end. Sums of consecutive pieces of one block may be
// added together when every piece but the last has an even length.

#include <cstddef>
#include <cstdint>
#include <span>

namespace quorlin::tunnel {

// The unfolded sum of `bytes` read as big-endian 16-bit words (a last odd byte is padded).
uint64_t onesComplementSum(std::span<const uint8_t> bytes);
// The sum of the TCP/UDP pseudo-header: addresses as they stand in the IPv4 header at
// `ipHeader` (bytes 12 to 19), the protocol and the transport length.
uint64_t pseudoHeaderSum(const uint8_t* ipHeader, uint8_t protocol, size_t transportLength);
// Folds a wide sum into 16 bits, without complementing it.
uint16_t foldSum(uint64_t sum);
// The checksum field's value for a block summing to `sum`: the folded sum, complemented.
inline uint16_t checksumOf(uint64_t sum) {
    return static_cast<uint16_t>(~foldSum(sum));
}
// The checksum over `bytes`; 0 when checking a block that holds its own correct checksum.
inline uint16_t internetChecksum(std::span<const uint8_t> bytes) {
    return checksumOf(onesComplementSum(bytes));
}

}  // namespace quorlin::tunnel
