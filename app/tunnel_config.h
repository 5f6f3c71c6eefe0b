#pragma once
// How the admission reply, the signed-in device record and the chosen gateway make the tunnel
// configuration.

#include <chrono>
#include <string>
#include <vector>

#include "app/json.h"
#include "tunnel/config.h"

namespace quorlin {

inline constexpr const char* kTunnelInterfaceName = tunnel::kDefaultInterfaceName;
inline constexpr const char* kDefaultSubnetMask = tunnel::kDefaultSubnetMask;
inline constexpr int kDefaultTunnelMTU = tunnel::kDefaultMTU;
inline constexpr const char* kDefaultTunnelRoute = tunnel::kDefaultRoute;
inline constexpr const char* kIgnoredDnsServer = "10.8.0.2";  // the gateway side, never a resolver
inline constexpr const char* kFallbackDnsServers[] = {"223.5.5.5", "114.114.114.114"};

// The admission reply's `data` as the tunnel takes it; members that are missing or of another
// kind read empty or zero.
struct Admission {
    std::string assignedVIP;
    std::string subnetMask;
    int64_t mtu = 0;
    std::vector<std::string> routes;
    std::vector<std::string> dnsServers;
    std::string gatewayIP;
    int64_t gatewayPort = 0;
};
Admission readAdmission(const Json& data);

std::string tunnelSubnetMask(const Admission& admission);
int tunnelMTU(const Admission& admission);
std::vector<std::string> tunnelRoutes(const Admission& admission);
std::vector<std::string> tunnelDnsServers(const Admission& admission);
// The gateway record's `public_ip` when it is non-empty text, else the admission's.
std::string tunnelGatewayIP(const Json& gateway, const Admission& admission);
// The gateway record's `listen_port` when it is a number above 0 (a fraction is cut off),
// else the admission's.
int tunnelGatewayPort(const Json& gateway, const Admission& admission);

// The settings' routing_mode: "global" sends everything into the tunnel; anything else is the
// split tunnel.
tunnel::RoutingMode tunnelRoutingMode(const std::string& routingSetting);

// The tunnel's data-channel URL on the control server at `serverURL` (http:// becomes ws://,
// https:// wss://, any other base stays as it is) for the tunnel address (the default one when
// empty), the device and the bearer token; empty when `serverURL` is.
std::string tunnelDataChannelURL(const std::string& serverURL, const std::string& address,
                                 const std::string& deviceUUID, const std::string& token);

// "HH:MM:SS" with the hours not wrapped at 24.
std::string formatConnectedDuration(std::chrono::seconds elapsed);

}  // namespace quorlin
