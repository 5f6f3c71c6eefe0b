#pragma once
// The records that cross the engine's boundary, passed by value: the tunnel configuration and
// its traffic figures.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "tunnel/round_trip.h"

namespace quorlin::tunnel {

// Which traffic goes into the tunnel: the configuration's prefixes only, or every IPv4
// destination (the tunnel's own connection to the gateway kept on the host's original path).
enum class RoutingMode { Split, Full };

struct Config {
    std::string interfaceName;        // adapter name; start makes an empty one "Quorlin"
    std::string address;              // dotted IPv4; empty means "10.8.0.2" for bring-up and routes
    std::string subnetMask;           // start makes an empty one "255.255.0.0"
    int mtu = 0;                      // start makes 0 or less 1420; carried, never applied
    std::vector<std::string> routes;  // CIDR prefixes; empty stands for "10.8.0.0/16"
    std::string gatewayIP;            // carried, not used by the engine
    int gatewayPort = 0;              // carried, not used by the engine
    std::vector<std::string> dnsServers;  // only the first one is applied
    // The data channel's whole ws:// or wss:// URL, the bearer token in its query; empty means
    // no data channel. Logged only as loggableURL leaves it.
    std::string dataChannelURL;
    RoutingMode routingMode = RoutingMode::Split;
    // Called, on a thread of its own, when the data channel fails while the tunnel is open
    // (a read or a keep-alive fails, a gateway that answered pings falls silent, or a check
    // after a network change goes unanswered); at most once per loop that notices it, never
    // for a failure caused by close. May be empty. It may call stop.
    std::function<void(const Error&)> onDisconnect;
};

struct Stats {
    int64_t rxBytes = 0;  // bytes received from the data channel since bring-up
    int64_t txBytes = 0;  // bytes read from the adapter since bring-up
    std::string rxRate;   // rate text, for example "1.5 MB/s"
    std::string txRate;
    std::chrono::system_clock::time_point updatedAt;
    // The data channel's ping round trip; empty until a pong has come back.
    std::optional<RoundTrip> channelRoundTrip;
};

// The defaults of a configuration, each applied by the one function below that names it.
inline constexpr const char* kDefaultInterfaceName = "Quorlin";
inline constexpr const char* kDefaultAddress = "10.8.0.2";
inline constexpr const char* kDefaultSubnetMask = "255.255.0.0";
inline constexpr int kDefaultMTU = 1420;
inline constexpr const char* kDefaultRoute = "10.8.0.0/16";

// The configuration as start keeps it: an empty name, an empty mask and an MTU of 0 or less
// take their defaults; the address and the routes stay as given (see below).
Config withDefaults(Config cfg);
// The address bring-up, routes and the data channel use: the given one, or the default.
std::string addressOf(const Config& cfg);
std::string subnetMaskOf(const Config& cfg);
// The prefixes the tunnel carries: the given ones, or the default one.
std::vector<std::string> routesOf(const Config& cfg);

// "0 KB/s", "%.0f B/s", "%.1f KB/s" or "%.1f MB/s" of a rate in bytes per second (units of
// 1024).
std::string formatInstantRate(double bytesPerSecond);

}  // namespace quorlin::tunnel
