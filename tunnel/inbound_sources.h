#pragma once
// Which messages from the gateway may enter the host: IPv4 packets whose source lies in one of
// the tunnel's prefixes or in the subnet of its own address. Anything else (a forged source
// such as a public address or one of the user's LAN, or bytes that are no IPv4 packet) would
// reach local sockets as if it came from there, so the relay drops it.
//
// Pure and cheap: the ranges are merged and sorted once per tunnel, and each packet costs a
// header check and a binary search, with no allocation. Safe on any bytes of any length.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorlin::tunnel {

struct Config;

struct SourcePrefix {
    uint32_t network = 0;  // host order; bits beyond the length are ignored
    int length = 0;        // 0 to 32; 0 allows every IPv4 source (a full tunnel)
};

class AllowedSources {
  public:
    AllowedSources() = default;  // allows nothing
    explicit AllowedSources(const std::vector<SourcePrefix>& prefixes);

    bool contains(uint32_t address) const;

  private:
    struct Range {
        uint32_t first;
        uint32_t last;
    };
    std::vector<Range> ranges_;  // sorted, disjoint, not adjacent
};

// The prefixes of cfg.routes (the default prefix when the list is empty; texts that are not
// IPv4 prefixes add nothing) and the subnet of the tunnel's address (the default address when
// the address is empty) under the subnet mask. A pushed 0.0.0.0/0, or full-tunnel mode, allows
// every IPv4 source.
AllowedSources allowedSourcesFor(const Config& cfg);

enum class InboundVerdict {
    Deliver,        // an IPv4 packet from an allowed source
    NotIPv4,        // too short, another version, or a header that does not fit the bytes
    ForeignSource,  // IPv4, but from outside the allowed sources
};

InboundVerdict checkInboundPacket(const AllowedSources& allowed, const uint8_t* packet,
                                  size_t size);

// The source address of a packet that checkInboundPacket did not call NotIPv4, host order.
uint32_t packetSource(const uint8_t* packet);

}  // namespace quorlin::tunnel
