#include "app/tunnel_config.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "app/result_map.h"
#include "platform/query_escape.h"

namespace quorlin {
namespace {

std::vector<std::string> textList(const Json& data, const char* key) {
    std::vector<std::string> out;
    Json list = memberOrNull(data, key);
    if (!list.is_array())
        return out;
    // An item that is not text becomes an empty string instead of being dropped, so ["a", 7] gives
    // two entries. tunnelDnsServers filters such blanks out; tunnelRoutes passes them on.
    for (const Json& item : list)
        out.push_back(item.is_string() ? item.get<std::string>() : "");
    return out;
}

// A fraction or a number written as text reads as 0, which the callers' range checks treat as
// absent.
int64_t wholeNumber(const Json& data, const char* key) {
    Json value = memberOrNull(data, key);
    if (value.is_number_integer())
        return value.get<int64_t>();
    if (value.is_number_unsigned())
        return static_cast<int64_t>(value.get<uint64_t>());
    return 0;
}

std::string withChannelScheme(const std::string& base) {
    if (base.rfind("http://", 0) == 0)
        return "ws://" + base.substr(7);
    if (base.rfind("https://", 0) == 0)
        return "wss://" + base.substr(8);
    return base;
}

}  // namespace

tunnel::RoutingMode tunnelRoutingMode(const std::string& routingSetting) {
    return routingSetting == "global" ? tunnel::RoutingMode::Full : tunnel::RoutingMode::Split;
}

std::string tunnelDataChannelURL(const std::string& serverURL, const std::string& address,
                                 const std::string& deviceUUID, const std::string& token) {
    if (serverURL.empty())
        return "";
    std::string vip = address.empty() ? std::string(tunnel::kDefaultAddress) : address;
    return withChannelScheme(serverURL) +
           "/api/v1/client/tunnel-ws?vip=" + escapeQueryComponent(vip) + "&uuid=" + deviceUUID +
           "&token=" + escapeQueryComponent(token);
}

Admission readAdmission(const Json& data) {
    Admission a;
    a.assignedVIP = nonEmptyText(data, "assigned_vip");
    a.subnetMask = nonEmptyText(data, "subnet_mask");
    a.mtu = wholeNumber(data, "mtu");
    a.routes = textList(data, "routes");
    a.dnsServers = textList(data, "dns_servers");
    a.gatewayIP = nonEmptyText(data, "gateway_ip");
    a.gatewayPort = wholeNumber(data, "gateway_port");
    return a;
}

std::string tunnelSubnetMask(const Admission& a) {
    return a.subnetMask.empty() ? kDefaultSubnetMask : a.subnetMask;
}

int tunnelMTU(const Admission& a) {
    // The range is checked before narrowing: 3000000000 would not fit an int, so it gives the
    // default, as 0 does.
    return a.mtu > 0 && a.mtu <= INT32_MAX ? static_cast<int>(a.mtu) : kDefaultTunnelMTU;
}

std::vector<std::string> tunnelRoutes(const Admission& a) {
    if (a.routes.empty())
        return {kDefaultTunnelRoute};
    return a.routes;
}

std::vector<std::string> tunnelDnsServers(const Admission& a) {
    std::vector<std::string> out;
    for (const auto& server : a.dnsServers) {
        if (!server.empty() && server != kIgnoredDnsServer)
            out.push_back(server);
    }
    // Tested after filtering, so a list holding only blanks and the ignored server also gets the
    // fallbacks.
    if (out.empty())
        out.assign(std::begin(kFallbackDnsServers), std::end(kFallbackDnsServers));
    return out;
}

std::string tunnelGatewayIP(const Json& gateway, const Admission& a) {
    std::string ip = nonEmptyText(gateway, "public_ip");
    return ip.empty() ? a.gatewayIP : ip;
}

int tunnelGatewayPort(const Json& gateway, const Admission& a) {
    Json port = memberOrNull(gateway, "listen_port");
    if (port.is_number() && port.get<double>() > 0) {
        // Capped before the cast, since converting a double beyond int's range is undefined.
        // 51820.9 gives 51820.
        return static_cast<int>(std::trunc(std::min(port.get<double>(), double(INT32_MAX))));
    }
    // Zero tells the caller that neither source gave a usable port.
    return a.gatewayPort > 0 && a.gatewayPort <= INT32_MAX ? static_cast<int>(a.gatewayPort) : 0;
}

std::string formatConnectedDuration(std::chrono::seconds elapsed) {
    // A clock that stepped back would give a negative span, shown as zero.
    long long total = std::max<long long>(0, elapsed.count());
    char text[32];
    // For example, 90061 seconds gives 25 hours, 1501 % 60 = 1 minute and 1 second: "25:01:01".
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                  total % 60);
    return text;
}

}  // namespace quorlin
