#pragma once
// Split-tunnel routes: every prefix of the configuration through the adapter, except one that
// holds an address of the host's own local networks (it would cut the user off the LAN).

#include <optional>
#include <string>
#include <vector>

#include "platform/host.h"
#include "tunnel/netconfig.h"

namespace quorlin::tunnel {

class windowsTunnel;

inline constexpr const char* kDefaultRoute = "10.8.0.0/16";

// The prefix of a CIDR text such as "172.16.5.9/16" (destination kept as written), or nothing
// when the text is not an IPv4 prefix.
std::optional<RoutePrefix> parseRoutePrefix(const std::string& cidr);

// Unicast IPv4 addresses (IPv4-mapped IPv6 included) of every interface but `tunnelName`,
// loopback left out, as host-order integers.
std::vector<uint32_t> localAddresses(const std::vector<NetInterface>& interfaces,
                                     const std::string& tunnelName);

// Both run under the tunnel's mu: setupRoutes takes it, teardownRoutes expects Close to hold
// it. setupRoutes reports no failure; each prefix stands alone.
void setupRoutes(windowsTunnel& tunnel);
void teardownRoutes(windowsTunnel& tunnel);

}  // namespace quorlin::tunnel
