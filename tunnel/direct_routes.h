#pragma once
// Full-tunnel mode sends every IPv4 destination into the adapter, which would also take the
// tunnel's own connection to the gateway: it would loop into itself. So before any route of
// the tunnel goes in, each IPv4 address of the data channel's host (the control server's, as
// its URL is made from the server's address) gets a host route along the path the table
// chooses for it now. In split mode the same happens only for an address that a configured
// prefix holds (a pushed 198.18.0.0/15 around the server, or the two halves of the space);
// otherwise split mode adds no route for the server.

#include <string>
#include <vector>

#include "platform/result.h"
#include "tunnel/config.h"
#include "tunnel/netconfig.h"
#include "tunnel/wording.h"

namespace quorlin::tunnel {

// The IPv4 addresses of `host` (a name or a dotted address), at most a few, in the resolver's
// order; none when it does not resolve.
std::vector<std::string> resolveIPv4(const std::string& host);

// The host route that keeps `address` on `path`.
TunnelRoute directRoute(const std::string& address, const PathToHost& path);

// The host routes for cfg's data channel host: in full-tunnel mode one per address but
// loopback ones (those never leave the host), failing
// with the wording's sentence when the host has no IPv4 address or the table no path to one of
// them (a full tunnel without them would cut itself off); in split mode one per address inside
// a configured prefix, each with its log line, never failing; none without a data channel.
Result<std::vector<TunnelRoute>> directRoutesFor(const Config& cfg, NetConfig& net,
                                                 const Wording& wording);

}  // namespace quorlin::tunnel
