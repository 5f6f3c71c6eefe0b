#pragma once
// The exact command lines the Windows network configuration runs (argv[0] first).

#include <string>
#include <vector>

#include "tunnel/netconfig.h"

namespace quorlin::tunnel {

using CommandLine = std::vector<std::string>;

CommandLine netshSetAddressCommand(const std::string& name, const std::string& address,
                                   const std::string& mask);
CommandLine netshSetDNSCommand(const std::string& name, const std::string& server);
CommandLine routeDeleteCommand(const RoutePrefix& prefix);
// Interface form ("0.0.0.0", "if", index) when interfaceIndex > 0, else the gateway form.
CommandLine routeAddCommand(const RoutePrefix& prefix, int interfaceIndex,
                            const std::string& gateway);

}  // namespace quorlin::tunnel
