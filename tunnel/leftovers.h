#pragma once
// What a crashed earlier run of the engine may have left: the adapter of the configured name,
// the routes on it and, on Linux, every route of the tunnel's route protocol (such as a host
// route to the control server through the LAN's gateway). Whoever runs the engine removes them
// before its first tunnel, and logs each removal.

#include <string>
#include <string_view>

#include "platform/process.h"

namespace quorlin::tunnel {

// `interfaceName` must have passed isSafeInterfaceName; log lines carry `logTag`. Failures are
// logged, never fatal.
void removeLeftovers(const std::string& interfaceName, ProcessRunner& processes,
                     std::string_view logTag);

}  // namespace quorlin::tunnel
