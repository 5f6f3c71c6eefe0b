#pragma once
// Packet bytes written and checked by hand in the tests, independent of the server's own code,
// so that a wrong sum or field there shows.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorlin::devserver::test {

// The RFC 1071 checksum of bytes [from, to): 0 over a block that holds its own correct sum.
inline uint16_t sum16(const std::vector<uint8_t>& b, size_t from, size_t to) {
    uint32_t sum = 0;
    for (size_t i = from; i < to; i += 2)
        sum += (uint32_t{b[i]} << 8) | (i + 1 < to ? b[i + 1] : 0);
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

inline void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}

inline void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

}  // namespace quorlin::devserver::test
