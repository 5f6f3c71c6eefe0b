#include "tunnel/routes.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/log.h"
#include "tunnel/text.h"
#include "tunnel/windows_tunnel.h"

namespace quorlin::tunnel {
namespace {

std::optional<uint32_t> parseIPv4(const std::string& text) {
    in_addr address{};
    if (inet_pton(AF_INET, text.c_str(), &address) != 1)
        return std::nullopt;
    return ntohl(address.s_addr);
}

std::string dotted(uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

uint32_t maskOf(int prefixLength) {
    return prefixLength == 0 ? 0 : ~uint32_t{0} << (32 - prefixLength);
}

bool isLoopback(uint32_t address) {
    return (address >> 24) == 127;
}

std::optional<uint32_t> ipv4Of(const InterfaceAddress& entry) {
    if (!entry.isIPv6)
        return parseIPv4(entry.address);
    in6_addr address{};
    if (inet_pton(AF_INET6, entry.address.c_str(), &address) != 1)
        return std::nullopt;
    if (!IN6_IS_ADDR_V4MAPPED(&address))
        return std::nullopt;
    uint32_t v4;
    std::memcpy(&v4, address.s6_addr + 12, 4);
    return ntohl(v4);
}

std::vector<std::string> routeTexts(const Config& cfg) {
    if (cfg.Routes.empty())
        return {kDefaultRoute};
    return cfg.Routes;
}

}  // namespace

std::optional<RoutePrefix> parseRoutePrefix(const std::string& cidr) {
    size_t slash = cidr.find('/');
    if (slash == std::string::npos)
        return std::nullopt;
    std::string destination = cidr.substr(0, slash);
    std::string length = cidr.substr(slash + 1);
    if (!parseIPv4(destination))
        return std::nullopt;
    if (length.empty() || length.size() > 2)
        return std::nullopt;
    for (char c : length) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    }
    int prefixLength = std::stoi(length);
    if (prefixLength > 32)
        return std::nullopt;
    return RoutePrefix{destination, dotted(maskOf(prefixLength)), prefixLength};
}

std::vector<uint32_t> localAddresses(const std::vector<NetInterface>& interfaces,
                                     const std::string& tunnelName) {
    std::vector<uint32_t> found;
    for (const NetInterface& entry : interfaces) {
        if (entry.name == tunnelName)
            continue;
        for (const InterfaceAddress& address : entry.addresses) {
            auto v4 = ipv4Of(address);
            if (v4 && !isLoopback(*v4))
                found.push_back(*v4);
        }
    }
    return found;
}

void setupRoutes(windowsTunnel& tunnel) {
    std::lock_guard lock(tunnel.mu);
    auto interfaces = tunnel.services.host->interfaces();
    std::vector<uint32_t> local = interfaces ? localAddresses(*interfaces, tunnel.cfg.InterfaceName)
                                             : std::vector<uint32_t>{};
    NetConfig& net = *tunnel.services.net;
    for (const std::string& text : routeTexts(tunnel.cfg)) {
        auto prefix = parseRoutePrefix(text);
        if (!prefix)
            continue;
        uint32_t mask = maskOf(prefix->prefixLength);
        uint32_t network = *parseIPv4(prefix->destination) & mask;
        auto inside = std::find_if(local.begin(), local.end(),
                                   [&](uint32_t address) { return (address & mask) == network; });
        if (inside != local.end()) {
            logLine(kRouteLog, "智能避让保护：网段 " + text + " 包含当前办公室物理局域网 IP " +
                                   dotted(*inside) + "，跳过注入以保障公司内网正常访问！");
            continue;
        }
        net.deleteRoute(*prefix);
        CommandOutcome added = net.addRoute(*prefix, tunnel.ifaceIdx, tunnelAddress(tunnel.cfg));
        if (!added.ok)
            logLine(kRouteLog, "添加路由 " + text + " 提示: " + trimSpace(added.output));
    }
}

void teardownRoutes(windowsTunnel& tunnel) {
    for (const std::string& text : routeTexts(tunnel.cfg)) {
        if (auto prefix = parseRoutePrefix(text))
            tunnel.services.net->deleteRoute(*prefix);
    }
}

}  // namespace quorlin::tunnel
