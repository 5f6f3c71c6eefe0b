#include "tunnel/netsh_commands.h"

namespace quorlin::tunnel {
namespace {

constexpr const char* kOnLink = "0.0.0.0";

}  // namespace

CommandLine netshSetAddressCommand(const std::string& name, const std::string& address,
                                   const std::string& mask) {
    return {"netsh",        "interface", "ipv4",  "set", "address",
            "name=" + name, "static",    address, mask};
}

CommandLine netshSetDNSCommand(const std::string& name, const std::string& server) {
    return {"netsh",        "interface", "ipv4", "set",    "dnsservers",
            "name=" + name, "static",    server, "primary"};
}

CommandLine routeAddCommand(const TunnelRoute& route) {
    const RoutePrefix& prefix = route.prefix;
    if (!route.nextHop.empty()) {
        return {"route",
                "add",
                prefix.destination,
                "mask",
                prefix.mask,
                route.nextHop,
                "if",
                std::to_string(route.interfaceIndex),
                "metric",
                "1"};
    }
    if (route.interfaceIndex > 0) {
        return {"route",
                "add",
                prefix.destination,
                "mask",
                prefix.mask,
                kOnLink,
                "if",
                std::to_string(route.interfaceIndex),
                "metric",
                "1"};
    }
    return {"route", "add", prefix.destination, "mask", prefix.mask, route.gateway, "metric", "1"};
}

CommandLine routeDeleteCommand(const TunnelRoute& route) {
    const RoutePrefix& prefix = route.prefix;
    if (!route.nextHop.empty()) {
        return {"route",
                "delete",
                prefix.destination,
                "mask",
                prefix.mask,
                route.nextHop,
                "if",
                std::to_string(route.interfaceIndex)};
    }
    if (route.interfaceIndex > 0) {
        return {"route",
                "delete",
                prefix.destination,
                "mask",
                prefix.mask,
                kOnLink,
                "if",
                std::to_string(route.interfaceIndex)};
    }
    return {"route", "delete", prefix.destination, "mask", prefix.mask, route.gateway};
}

}  // namespace quorlin::tunnel
