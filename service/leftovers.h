#pragma once
// What a crashed earlier run of the service may have left: the adapter of the configured name
// and the routes on it. The service removes them before it serves, and logs each removal.

#include <string>

#include "platform/process.h"

namespace quorlin::service {

// `interfaceName` must have passed isSafeInterfaceName. Failures are logged, never fatal.
void removeLeftovers(const std::string& interfaceName, ProcessRunner& processes);

}  // namespace quorlin::service
