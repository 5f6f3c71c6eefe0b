#pragma once
// The host's network configuration as the engine changes it: the adapter's address and DNS
// server, its interface index, and routes. Windows runs `netsh` and `route` with the argument
// lists of netsh_commands.h; Linux speaks rtnetlink. Calls are made one at a time.

#include <memory>
#include <string>

namespace quorlin::tunnel {

// What a configuration step left behind: on failure `output` holds the tool's own output (or
// the system's description of the failure) and `error` what went wrong running it.
struct CommandOutcome {
    bool ok = true;
    std::string output;
    std::string error;
};

// One IPv4 prefix: the destination text as written in the CIDR text (not reduced by the
// mask), the mask in dotted form and the prefix length.
struct RoutePrefix {
    std::string destination;
    std::string mask;
    int prefixLength = 0;
};

class NetConfig {
  public:
    virtual ~NetConfig() = default;
    // Gives the adapter its static IPv4 address and mask, and brings its link up.
    virtual CommandOutcome setAddress(const std::string& name, const std::string& address,
                                      const std::string& mask) = 0;
    // Makes `server` the adapter's primary DNS server. Best effort: nothing is reported.
    virtual void setDNS(const std::string& name, const std::string& server) = 0;
    // The adapter's interface index, 0 when no interface of that name exists.
    virtual int interfaceIndex(const std::string& name) = 0;
    // Removes routes to the prefix's destination. Best effort: nothing is reported.
    virtual void deleteRoute(const RoutePrefix& prefix) = 0;
    // Adds a route with metric 1: through the interface when `interfaceIndex` > 0, otherwise
    // through the gateway address `gateway`.
    virtual CommandOutcome addRoute(const RoutePrefix& prefix, int interfaceIndex,
                                    const std::string& gateway) = 0;
};

// The running system's network configuration.
std::unique_ptr<NetConfig> makeSystemNetConfig();

}  // namespace quorlin::tunnel
