#pragma once
// Split-tunnel routes: every prefix of the configuration through the adapter, except one that
// holds an address of the host's own local networks (it would cut the user off the LAN). The
// tunnel's routes go in beside the routes already there and only they are taken out again.

#include <optional>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/result.h"
#include "tunnel/config.h"
#include "tunnel/lan_avoidance.h"
#include "tunnel/netconfig.h"

namespace quorlin::tunnel {

// The prefix of a CIDR text such as "172.16.5.9/16" (destination kept as written), or nothing
// when the text is not an IPv4 prefix.
std::optional<RoutePrefix> parseRoutePrefix(const std::string& cidr);

// The routes one tunnel has added to the host's table, so that exactly these are removed
// again: never a route of the user, of a DHCP client or of the kernel, and nothing for a
// prefix that LAN avoidance skipped. Not thread-safe: the tunnel's lock guards it.
class InstalledRoutes {
  public:
    // Routes every prefix of the configuration through the adapter of `interfaceIndex`, except
    // those LAN avoidance spares. Stops at the first route the system refuses, with an error
    // naming it; the routes added until then stay held for removeAll.
    Result<void> addAll(NetConfig& net, HostInfo& host, const Config& cfg, int interfaceIndex,
                        const Wording& wording);
    // Adds the route unless this set holds it already (a prefix listed twice), and remembers
    // it once the system took it.
    CommandOutcome add(NetConfig& net, const TunnelRoute& route);
    // Removes every remembered route, the newest first, and forgets them; a second call does
    // nothing.
    void removeAll(NetConfig& net);
    const std::vector<TunnelRoute>& routes() const { return routes_; }

  private:
    bool holds(const TunnelRoute& route) const;

    std::vector<TunnelRoute> routes_;
};

}  // namespace quorlin::tunnel
