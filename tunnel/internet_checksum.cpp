#include "tunnel/internet_checksum.h"

#include <cstring>

namespace quorlin::tunnel {

uint64_t onesComplementSum(std::span<const uint8_t> bytes) {
    // Four bytes at a time into a wide accumulator: a 64 KiB packet cannot overflow it. The
    // words are taken big-endian so that the result needs no byte swap afterwards.
    uint64_t sum = 0;
    const uint8_t* p = bytes.data();
    size_t n = bytes.size();
    for (; n >= 4; p += 4, n -= 4) {
        sum += (uint32_t{p[0]} << 8 | p[1]) + (uint32_t{p[2]} << 8 | p[3]);
    }
    if (n >= 2) {
        sum += uint32_t{p[0]} << 8 | p[1];
        p += 2;
        n -= 2;
    }
    if (n == 1)
        sum += uint32_t{p[0]} << 8;
    return sum;
}

uint64_t pseudoHeaderSum(const uint8_t* ipHeader, uint8_t protocol, size_t transportLength) {
    return onesComplementSum({ipHeader + 12, 8}) + protocol + transportLength;
}

uint16_t foldSum(uint64_t sum) {
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint16_t>(sum);
}

}  // namespace quorlin::tunnel
