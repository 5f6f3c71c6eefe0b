#include "tunnel/config.h"

namespace quorlin::tunnel {

Config withDefaults(Config cfg) {
    if (cfg.InterfaceName.empty())
        cfg.InterfaceName = kDefaultInterfaceName;
    if (cfg.MTU <= 0)
        cfg.MTU = kDefaultMTU;
    cfg.SubnetMask = subnetMaskOf(cfg);
    return cfg;
}

std::string addressOf(const Config& cfg) {
    return cfg.VIP.empty() ? kDefaultAddress : cfg.VIP;
}

std::string subnetMaskOf(const Config& cfg) {
    return cfg.SubnetMask.empty() ? kDefaultSubnetMask : cfg.SubnetMask;
}

std::vector<std::string> routesOf(const Config& cfg) {
    if (cfg.Routes.empty())
        return {kDefaultRoute};
    return cfg.Routes;
}

}  // namespace quorlin::tunnel
