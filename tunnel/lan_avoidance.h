#pragma once
// The host's own local networks, which the tunnel must never capture: the addresses of every
// other interface, the test whether a network holds one of them, and the line that says a
// network was left alone for that reason.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/host.h"
#include "tunnel/wording.h"

namespace quorlin::tunnel {

// IPv4 numbers as host-order integers.
std::optional<uint32_t> parseIPv4(const std::string& text);
std::string dottedIPv4(uint32_t address);
uint32_t maskOfLength(int prefixLength);
// The prefix length of a dotted mask, or nothing when the text is not a contiguous mask.
std::optional<int> lengthOfMask(const std::string& mask);

// Unicast IPv4 addresses (IPv4-mapped IPv6 included) of every interface but `tunnelName`,
// loopback left out, as host-order integers.
std::vector<uint32_t> localAddresses(const std::vector<NetInterface>& interfaces,
                                     const std::string& tunnelName);
// The same, read from the host now; an interface list that cannot be read gives none.
std::vector<uint32_t> localAddressesOf(HostInfo& host, const std::string& tunnelName);

// One of those addresses with the prefix length of its own network.
struct LocalNetwork {
    uint32_t address = 0;
    int prefixLength = 0;
};
// The addresses of localAddresses with their networks' lengths (an IPv4-mapped address's
// length counted within its last 32 bits).
std::vector<LocalNetwork> localNetworks(const std::vector<NetInterface>& interfaces,
                                        const std::string& tunnelName);
std::vector<LocalNetwork> localNetworksOf(HostInfo& host, const std::string& tunnelName);

// The first of `local` inside the network of `address` with `prefixLength` bits.
std::optional<uint32_t> localAddressInside(const std::vector<uint32_t>& local, uint32_t address,
                                           int prefixLength);

// Says that the network `networkText` was left out because it holds the local address.
void logAvoidance(const Wording& wording, const std::string& networkText, uint32_t localAddress);

}  // namespace quorlin::tunnel
