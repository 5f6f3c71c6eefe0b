#pragma once
// Which messages from the gateway may enter the host: IPv4 packets addressed to the tunnel
// (its own address, its subnet's broadcast, or a multicast group) whose source lies in one of
// the tunnel's prefixes or in the subnet of its own address. Anything else would reach local
// sockets as if it came from there (a forged source such as a public address or one of the
// user's LAN), be forwarded by a host that routes (a destination in the user's LAN: the
// gateway as a pivot into it), or is no IPv4 packet at all; the relay drops it.
//
// One exception to the source rule: an ICMP error (unreachable, time exceeded, parameter
// problem) about a packet the tunnel sent, that is whose quoted header has the tunnel's own
// address as its source. Routers on the way answer from addresses of their own, and path-MTU
// discovery needs those answers.
//
// Pure and cheap: the ranges are merged and sorted once per tunnel, and each packet costs a
// header check and a binary search, with no allocation. Safe on any bytes of any length.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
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
    Deliver,             // an IPv4 packet for the tunnel from an allowed source
    NotIPv4,             // too short, another version, or a header that does not fit the bytes
    ForeignSource,       // IPv4, but from outside the allowed sources
    ForeignDestination,  // IPv4, but addressed to someone other than the tunnel
};

// The source check alone: NotIPv4, ForeignSource or Deliver.
InboundVerdict checkInboundPacket(const AllowedSources& allowed, const uint8_t* packet,
                                  size_t size);

// The whole check of the relay: the destination first, then the source (or the ICMP error
// exception).
class InboundFilter {
  public:
    InboundFilter() = default;  // lets nothing in
    // `address` none when the tunnel has none that parses; `broadcast` none when the subnet
    // has no broadcast address of its own (a /31 or /32).
    InboundFilter(AllowedSources sources, std::optional<uint32_t> address,
                  std::optional<uint32_t> broadcast)
        : sources_(std::move(sources)), address_(address), broadcast_(broadcast) {}

    InboundVerdict check(const uint8_t* packet, size_t size) const;
    const AllowedSources& sources() const { return sources_; }

  private:
    bool forTheTunnel(uint32_t destination) const;
    bool errorAboutOwnPacket(const uint8_t* packet, size_t header, size_t total) const;

    AllowedSources sources_;
    std::optional<uint32_t> address_;
    std::optional<uint32_t> broadcast_;
};

// allowedSourcesFor(cfg), with the tunnel's address (the default address when empty) and its
// subnet's broadcast under the subnet mask. An address that does not parse lets only multicast
// in.
InboundFilter inboundFilterFor(const Config& cfg);

// The source and destination addresses of a packet that the checks did not call NotIPv4,
// host order.
uint32_t packetSource(const uint8_t* packet);
uint32_t packetDestination(const uint8_t* packet);

}  // namespace quorlin::tunnel
