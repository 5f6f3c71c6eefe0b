#include "tunnel/netsh_commands.h"

namespace quorlin::tunnel {

CommandLine netshSetAddressCommand(const std::string& name, const std::string& address,
                                   const std::string& mask) {
    return {"netsh",        "interface", "ipv4",  "set", "address",
            "name=" + name, "static",    address, mask};
}

CommandLine netshSetDNSCommand(const std::string& name, const std::string& server) {
    return {"netsh",        "interface", "ipv4", "set",    "dnsservers",
            "name=" + name, "static",    server, "primary"};
}

CommandLine routeDeleteCommand(const RoutePrefix& prefix) {
    return {"route", "delete", prefix.destination};
}

CommandLine routeAddCommand(const RoutePrefix& prefix, int interfaceIndex,
                            const std::string& gateway) {
    if (interfaceIndex > 0) {
        return {"route",
                "add",
                prefix.destination,
                "mask",
                prefix.mask,
                "0.0.0.0",
                "if",
                std::to_string(interfaceIndex),
                "metric",
                "1"};
    }
    return {"route", "add", prefix.destination, "mask", prefix.mask, gateway, "metric", "1"};
}

}  // namespace quorlin::tunnel
