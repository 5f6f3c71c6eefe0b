#pragma once
// IPv4 packets written by hand for the relay tests: a 20-byte header with its checksum and a
// payload of bytes counting up from a seed, so that each packet is told apart by its bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorlin::test {

inline uint32_t ipv4Of(const std::string& dotted) {
    uint32_t address = 0;
    size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        size_t end = dotted.find('.', at);
        address = (address << 8) | static_cast<uint32_t>(std::stoul(dotted.substr(at, end - at)));
        at = end + 1;
    }
    return address;
}

// A packet of `size` bytes (20 or more, at most 65535) from `source` to `destination`.
inline std::vector<uint8_t> ipv4Packet(size_t size, const std::string& source,
                                       const std::string& destination, uint8_t seed = 0) {
    std::vector<uint8_t> packet(size);
    for (size_t i = 20; i < size; ++i)
        packet[i] = static_cast<uint8_t>(seed + i);
    packet[0] = 0x45;
    packet[1] = 0;
    packet[2] = static_cast<uint8_t>(size >> 8);
    packet[3] = static_cast<uint8_t>(size);
    std::fill(packet.begin() + 4, packet.begin() + 20, 0);
    packet[8] = 64;
    packet[9] = 253;  // a protocol number for experiments
    uint32_t addresses[2] = {ipv4Of(source), ipv4Of(destination)};
    for (int a = 0; a < 2; ++a) {
        for (int i = 0; i < 4; ++i)
            packet[12 + 4 * a + i] = static_cast<uint8_t>(addresses[a] >> (24 - 8 * i));
    }
    uint32_t sum = 0;
    for (size_t i = 0; i < 20; i += 2)
        sum += (uint32_t{packet[i]} << 8) | packet[i + 1];
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    packet[10] = static_cast<uint8_t>(~sum >> 8);
    packet[11] = static_cast<uint8_t>(~sum);
    return packet;
}

}  // namespace quorlin::test
