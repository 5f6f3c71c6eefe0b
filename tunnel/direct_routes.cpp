#include "tunnel/direct_routes.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

#include <algorithm>

#include "platform/log.h"
#include "tunnel/data_channel.h"
#include "tunnel/lan_avoidance.h"
#include "tunnel/log_channels.h"
#include "tunnel/routes.h"

namespace quorlin::tunnel {
namespace {

// A name with more addresses than this is a pool; the first few are the ones tried first.
constexpr size_t kMostAddresses = 8;

#if defined(_WIN32)
// Winsock is started for the lookup alone and ended after it; WSAStartup counts its callers.
struct WinsockForLookup {
    WinsockForLookup() {
        WSADATA data;
        started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~WinsockForLookup() {
        // Only a successful WSAStartup may be paired with a WSACleanup.
        if (started)
            WSACleanup();
    }
    bool started = false;
};
#else
// Empty, so that resolveIPv4 can declare the same guard on every system.
struct WinsockForLookup {};
#endif

}  // namespace

std::vector<std::string> resolveIPv4(const std::string& host) {
    // A dotted address comes back as it stands, without Winsock or a resolver being involved.
    if (parseIPv4(host))
        return {host};
    [[maybe_unused]] WinsockForLookup winsock;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
        return {};
    std::vector<std::string> addresses;
    // The limit counts distinct addresses: entries skipped as duplicates below do not use up one
    // of the eight places.
    for (addrinfo* entry = found; entry != nullptr && addresses.size() < kMostAddresses;
         entry = entry->ai_next) {
        if (entry->ai_family != AF_INET)
            continue;
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
        std::string text = dottedIPv4(ntohl(v4->sin_addr.s_addr));
        if (std::find(addresses.begin(), addresses.end(), text) == addresses.end())
            addresses.push_back(text);
    }
    freeaddrinfo(found);
    return addresses;
}

TunnelRoute directRoute(const std::string& address, const PathToHost& path) {
    return TunnelRoute{RoutePrefix{address, "255.255.255.255", 32}, path.interfaceIndex, "",
                       path.gateway};
}

namespace {

bool isLoopback(uint32_t address) {
    return (address >> 24) == 127;
}

Result<std::vector<TunnelRoute>> fullTunnelRoutes(const std::string& host, NetConfig& net,
                                                  const Wording& wording) {
    std::vector<std::string> addresses = resolveIPv4(host);
    if (addresses.empty())
        return Error(wording.directPathMissing(host));
    std::vector<TunnelRoute> routes;
    for (const std::string& address : addresses) {
        // The local table carries loopback before any route of ours: it never enters the tunnel.
        if (isLoopback(*parseIPv4(address)))
            continue;
        auto path = net.pathTo(address);
        if (!path || path->interfaceIndex <= 0)
            return Error(wording.directPathMissing(address));
        routes.push_back(directRoute(address, *path));
    }
    return routes;
}

// The first configured prefix (as written) that holds `address`, whether LAN avoidance spares
// it now or not: a spared prefix comes back once the LAN that held it is gone.
std::optional<std::string> prefixHolding(const Config& cfg, uint32_t address) {
    for (const std::string& text : routesOf(cfg)) {
        auto prefix = parseRoutePrefix(text);
        if (!prefix)
            continue;
        uint32_t mask = maskOfLength(prefix->prefixLength);
        if ((*parseIPv4(prefix->destination) & mask) == (address & mask))
            return text;
    }
    return std::nullopt;
}

// Split mode adds a host route only where a configured prefix would take the channel's host
// into the tunnel; without a path now the prefix simply goes in as configured.
std::vector<TunnelRoute> splitTunnelRoutes(const Config& cfg, const std::string& host,
                                           NetConfig& net, const Wording& wording) {
    std::vector<TunnelRoute> routes;
    for (const std::string& address : resolveIPv4(host)) {
        auto holding = prefixHolding(cfg, *parseIPv4(address));
        if (!holding)
            continue;
        auto path = net.pathTo(address);
        if (!path || path->interfaceIndex <= 0)
            continue;
        logLine(kRouteLog, wording.directRouteKept(*holding, address));
        routes.push_back(directRoute(address, *path));
    }
    return routes;
}

}  // namespace

Result<std::vector<TunnelRoute>> directRoutesFor(const Config& cfg, NetConfig& net,
                                                 const Wording& wording) {
    if (cfg.dataChannelURL.empty())
        return std::vector<TunnelRoute>{};
    std::string host = dataChannelHost(cfg.dataChannelURL).value_or("");
    if (cfg.routingMode == RoutingMode::Full)
        return fullTunnelRoutes(host, net, wording);
    return splitTunnelRoutes(cfg, host, net, wording);
}

}  // namespace quorlin::tunnel
