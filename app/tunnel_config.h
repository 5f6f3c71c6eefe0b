#pragma once
// How the admission reply, the signed-in device record and the chosen gateway make the tunnel
// configuration.

#include <chrono>
#include <string>
#include <vector>

#include "app/json.h"

namespace quorlin {

inline constexpr const char* kTunnelInterfaceName = "Quorlin";
inline constexpr const char* kDefaultSubnetMask = "255.255.0.0";
inline constexpr int kDefaultTunnelMTU = 1420;
inline constexpr const char* kDefaultTunnelRoute = "10.8.0.0/16";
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

// "HH:MM:SS" with the hours not wrapped at 24.
std::string formatConnectedDuration(std::chrono::seconds elapsed);

}  // namespace quorlin
