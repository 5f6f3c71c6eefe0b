/*
 * Turns the data channel's host into one /32 route per IPv4 address, each tied to the interface
 * and gateway that the system's table chooses at that moment. directRoutesFor takes the host from
 * the URL, resolves it and asks NetConfig for a path to each address; a single missing path fails
 * the whole set. The routes are only returned, not installed, so the lookups must come before the
 * tunnel's own routes change the answers.
 */
#include "tunnel/direct_routes.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

#include <algorithm>

#include "tunnel/data_channel.h"
#include "tunnel/lan_avoidance.h"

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

Result<std::vector<TunnelRoute>> directRoutesFor(const Config& cfg, NetConfig& net,
                                                 const Wording& wording) {
    std::vector<TunnelRoute> routes;
    if (cfg.routingMode != RoutingMode::Full || cfg.dataChannelURL.empty())
        return routes;
    std::string host = dataChannelHost(cfg.dataChannelURL).value_or("");
    std::vector<std::string> addresses = resolveIPv4(host);
    if (addresses.empty())
        return Error(wording.directPathMissing(host));
    for (const std::string& address : addresses) {
        auto path = net.pathTo(address);
        // Without a positive interface index there is nothing to tie the route to, so it counts as
        // no path.
        if (!path || path->interfaceIndex <= 0)
            return Error(wording.directPathMissing(address));
        routes.push_back(directRoute(address, *path));
    }
    return routes;
}

}  // namespace quorlin::tunnel
