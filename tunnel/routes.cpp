#include "tunnel/routes.h"

#include <algorithm>
#include <cctype>

#include "platform/log.h"
#include "tunnel/log_channels.h"
#include "tunnel/text.h"

namespace quorlin::tunnel {
namespace {

bool sameRoute(const TunnelRoute& a, const TunnelRoute& b) {
    return a.prefix.destination == b.prefix.destination &&
           a.prefix.prefixLength == b.prefix.prefixLength && a.interfaceIndex == b.interfaceIndex &&
           a.gateway == b.gateway;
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
    return RoutePrefix{destination, dottedIPv4(maskOfLength(prefixLength)), prefixLength};
}

bool InstalledRoutes::holds(const TunnelRoute& route) const {
    return std::any_of(routes_.begin(), routes_.end(),
                       [&](const TunnelRoute& added) { return sameRoute(added, route); });
}

CommandOutcome InstalledRoutes::add(NetConfig& net, const TunnelRoute& route) {
    if (holds(route))
        return {};
    CommandOutcome outcome = net.addRoute(route);
    if (outcome.ok)
        routes_.push_back(route);
    return outcome;
}

void InstalledRoutes::removeAll(NetConfig& net) {
    for (auto route = routes_.rbegin(); route != routes_.rend(); ++route)
        net.deleteRoute(*route);
    routes_.clear();
}

Result<void> InstalledRoutes::addAll(NetConfig& net, HostInfo& host, const Config& cfg,
                                     int interfaceIndex, const Wording& wording) {
    std::vector<uint32_t> local = localAddressesOf(host, cfg.interfaceName);
    for (const std::string& text : routesOf(cfg)) {
        auto prefix = parseRoutePrefix(text);
        if (!prefix)
            continue;
        auto inside =
            localAddressInside(local, *parseIPv4(prefix->destination), prefix->prefixLength);
        if (inside) {
            logAvoidance(wording, text, *inside);
            continue;
        }
        TunnelRoute route{*prefix, interfaceIndex, addressOf(cfg)};
        CommandOutcome added = add(net, route);
        if (!added.ok) {
            std::string output = trimSpace(added.output);
            logLine(kRouteLog, wording.routeAddHint(text, output));
            return Error(wording.routeAddFailed(text, output.empty() ? added.error : output));
        }
    }
    return {};
}

}  // namespace quorlin::tunnel
