#pragma once
// The rtnetlink protocol number that marks the tunnel's routes. Other tools use the numbers of
// rtnetlink.h (static 4, dhcp 16, ...); this one is free there and in iproute2's rt_protos.

#include <cstdint>

namespace quorlin::tunnel {

inline constexpr uint8_t kTunnelRouteProtocol = 81;

}  // namespace quorlin::tunnel
