#pragma once
// The Windows network configuration: `netsh` and `route` run through a process runner (no
// console window, never a shell) with the argument lists of netsh_commands.h, and the
// interface index read from the host's interface list by the adapter's friendly name.

#include <memory>

#include "platform/host.h"
#include "platform/process.h"
#include "tunnel/netconfig.h"

namespace quorlin::tunnel {

// `runner` and `host` outlive the result.
std::unique_ptr<NetConfig> makeNetshNetConfig(ProcessRunner& runner, HostInfo& host);

}  // namespace quorlin::tunnel
