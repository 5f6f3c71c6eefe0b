#pragma once
// The names the tunnel's log lines carry in brackets.

namespace quorlin::tunnel {

inline constexpr const char* kTunnelLog = "Quorlin Tunnel";
inline constexpr const char* kRouteLog = "Quorlin Route";

}  // namespace quorlin::tunnel
