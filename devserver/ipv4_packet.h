#pragma once
// Just enough IPv4 and ICMP to route packets by address and to answer echo requests sent to the
// gateway itself.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorlin::devserver {

using Packet = std::vector<uint8_t>;

struct Ipv4Header {
    uint32_t source = 0;       // host byte order
    uint32_t destination = 0;  // host byte order
    uint8_t protocol = 0;
    size_t headerLength = 0;  // bytes
    size_t totalLength = 0;   // bytes, as the header states it
};

inline constexpr uint8_t kProtocolIcmp = 1;

// The one's-complement sum of RFC 1071 over `bytes`; 0 when checking a block that holds its own
// correct checksum.
uint16_t internetChecksum(std::span<const uint8_t> bytes);

// Reads the header of an IPv4 packet; nullopt when it is not one (wrong version, too short, a
// length beyond the message, or a bad header checksum).
std::optional<Ipv4Header> parseIpv4(std::span<const uint8_t> packet);

// For an ICMP echo request addressed to `gateway`, the echo reply from `gateway` back to its
// sender (identifier, sequence and payload kept, fresh checksums); nullopt for anything else,
// including a request whose ICMP checksum is wrong.
std::optional<Packet> echoReplyFrom(uint32_t gateway, std::span<const uint8_t> packet);

// Dotted text to a host-order address, and back.
std::optional<uint32_t> parseIpv4Address(const std::string& text);
std::string formatIpv4Address(uint32_t address);

}  // namespace quorlin::devserver
