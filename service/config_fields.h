#pragma once
// The tunnel configuration as it crosses from the window to the service, and the checks every
// field passes on the service's side. Nothing a client sends reaches a command line, a path or
// a URL without passing one of these checks.

#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.h"
#include "tunnel/config.h"

namespace quorlin::service {

inline constexpr size_t kMaxInterfaceNameLength = 15;  // the kernel's IFNAMSIZ less the NUL
inline constexpr size_t kMaxRoutes = 256;
inline constexpr size_t kMaxDNSServers = 8;
inline constexpr size_t kMaxURLLength = 16 * 1024;  // room for a long token, escaped, in the query
inline constexpr size_t kMaxHostLength = 253;

// Dotted-decimal IPv4, four parts of 0..255 with no sign, space or leading zero.
bool isIPv4Address(std::string_view text);
// An IPv4 address, "/" and a prefix length of 0..32.
bool isIPv4Prefix(std::string_view text);
// A contiguous IPv4 netmask such as 255.255.0.0.
bool isIPv4Netmask(std::string_view text);
// Letters, digits, '-' and '_', 1..kMaxInterfaceNameLength characters.
bool isSafeInterfaceName(std::string_view text);
// "ws://" or "wss://" and a host part, printable ASCII without space, at most kMaxURLLength.
bool isDataChannelURL(std::string_view text);

// The routing mode's name on the wire: "split" or "global" (full tunnel).
const char* routingModeName(tunnel::RoutingMode mode);

// The configuration's fields as JSON (the callback stays behind: it never crosses).
nlohmann::json configToJson(const tunnel::Config& cfg);
// The configuration as the in-process engine would use it, in the form the checks above
// accept, so that a tunnel through the service behaves as one in the window's own process:
// routes the engine skips (texts that are no IPv4 prefix) are left out and a prefix length
// written with a leading zero is written plainly; DNS servers that are no IPv4 address are
// left out, and all of them when the first is not one (the engine applies only the first, so
// it would have set none). A list whose every route is left out becomes empty, which the
// engine reads as its default prefix.
tunnel::Config admissibleConfig(tunnel::Config cfg);

// The configuration a client sent; an error names the first field refused. Unknown fields,
// wrong types and values outside their checks are all refused.
Result<tunnel::Config> configFromJson(const nlohmann::json& fields);

}  // namespace quorlin::service
