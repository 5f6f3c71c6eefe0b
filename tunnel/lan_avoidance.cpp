#include "tunnel/lan_avoidance.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <algorithm>
#include <cstring>

#include "platform/log.h"
#include "tunnel/log_channels.h"

namespace quorlin::tunnel {
namespace {

bool isLoopback(uint32_t address) {
    return (address >> 24) == 127;
}

std::optional<uint32_t> ipv4Of(const InterfaceAddress& entry) {
    if (!entry.isIPv6)
        return parseIPv4(entry.address);
    in6_addr address{};
    if (inet_pton(AF_INET6, entry.address.c_str(), &address) != 1)
        return std::nullopt;
    if (!IN6_IS_ADDR_V4MAPPED(&address))
        return std::nullopt;
    uint32_t v4;
    // The last four bytes are in network order; copying them avoids an unaligned read.
    std::memcpy(&v4, address.s6_addr + 12, 4);
    return ntohl(v4);
}

}  // namespace

std::optional<uint32_t> parseIPv4(const std::string& text) {
    in_addr address{};
    if (inet_pton(AF_INET, text.c_str(), &address) != 1)
        return std::nullopt;
    return ntohl(address.s_addr);
}

std::string dottedIPv4(uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

uint32_t maskOfLength(int prefixLength) {
    // A shift by 32 is undefined, so length 0 is handled apart; the length must lie between 0 and
    // 32.
    return prefixLength == 0 ? 0 : ~uint32_t{0} << (32 - prefixLength);
}

std::optional<int> lengthOfMask(const std::string& mask) {
    auto bits = parseIPv4(mask);
    if (!bits)
        return std::nullopt;
    int length = 0;
    // The bound is tested first, as a length of 32 would make the shift count negative.
    while (length < 32 && (*bits & (uint32_t{1} << (31 - length))) != 0)
        ++length;
    if (maskOfLength(length) != *bits)
        return std::nullopt;
    return length;
}

std::vector<LocalNetwork> localNetworks(const std::vector<NetInterface>& interfaces,
                                        const std::string& tunnelName) {
    std::vector<LocalNetwork> found;
    for (const NetInterface& entry : interfaces) {
        if (entry.name == tunnelName)
            continue;
        for (const InterfaceAddress& address : entry.addresses) {
            auto v4 = ipv4Of(address);
            if (!v4 || isLoopback(*v4))
                continue;
            int length = address.isIPv6 ? address.prefixLength - 96 : address.prefixLength;
            found.push_back(LocalNetwork{*v4, std::clamp(length, 0, 32)});
        }
    }
    return found;
}

std::vector<LocalNetwork> localNetworksOf(HostInfo& host, const std::string& tunnelName) {
    auto interfaces = host.interfaces();
    return interfaces ? localNetworks(*interfaces, tunnelName) : std::vector<LocalNetwork>{};
}

std::vector<uint32_t> localAddresses(const std::vector<NetInterface>& interfaces,
                                     const std::string& tunnelName) {
    std::vector<uint32_t> found;
    for (const LocalNetwork& network : localNetworks(interfaces, tunnelName))
        found.push_back(network.address);
    return found;
}

std::vector<uint32_t> localAddressesOf(HostInfo& host, const std::string& tunnelName) {
    auto interfaces = host.interfaces();
    return interfaces ? localAddresses(*interfaces, tunnelName) : std::vector<uint32_t>{};
}

std::optional<uint32_t> localAddressInside(const std::vector<uint32_t>& local, uint32_t address,
                                           int prefixLength) {
    uint32_t mask = maskOfLength(prefixLength);
    auto inside = std::find_if(local.begin(), local.end(), [&](uint32_t candidate) {
        return (candidate & mask) == (address & mask);
    });
    if (inside == local.end())
        return std::nullopt;
    return *inside;
}

void logAvoidance(const Wording& wording, const std::string& networkText, uint32_t localAddress) {
    logLine(kRouteLog, wording.lanAvoided(networkText, dottedIPv4(localAddress)));
}

}  // namespace quorlin::tunnel
