#include "tunnel/config.h"

namespace quorlin::tunnel {

Config withDefaults(Config cfg) {
    if (cfg.interfaceName.empty())
        cfg.interfaceName = kDefaultInterfaceName;
    if (cfg.mtu <= 0)
        cfg.mtu = kDefaultMTU;
    cfg.subnetMask = subnetMaskOf(cfg);
    return cfg;
}

std::string addressOf(const Config& cfg) {
    return cfg.address.empty() ? kDefaultAddress : cfg.address;
}

std::string subnetMaskOf(const Config& cfg) {
    return cfg.subnetMask.empty() ? kDefaultSubnetMask : cfg.subnetMask;
}

std::vector<std::string> routesOf(const Config& cfg) {
    if (cfg.routes.empty())
        return {kDefaultRoute};
    return cfg.routes;
}

}  // namespace quorlin::tunnel
