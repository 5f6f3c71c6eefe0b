#include "tunnel/engine.h"

#include "tunnel/bringup.h"
#include "tunnel/privileges.h"

namespace quorlin::tunnel {

Engine::Engine(EngineServices services) : services_(std::move(services)) {
    if (services_.clock == nullptr)
        services_.clock = &systemClock();
}

Engine::~Engine() {
    (void)Stop();
    callbacks_.joinAll();
}

Result<std::shared_ptr<Interface>> Engine::Start(Config cfg) {
    std::lock_guard lock(activeTunnelMu);
    if (activeTunnel)
        return std::shared_ptr<Interface>(activeTunnel);
    if (cfg.InterfaceName.empty())
        cfg.InterfaceName = kDefaultInterfaceName;
    if (cfg.MTU <= 0)
        cfg.MTU = kDefaultMTU;
    if (cfg.SubnetMask.empty())
        cfg.SubnetMask = kDefaultSubnetMask;
    TunnelServices tunnelServices{services_.driver, services_.net, services_.host,
                                  services_.clock,  &callbacks_,   services_.timing};
    auto tunnel = createPlatformInterface(cfg, tunnelServices, services_.checkAdmin);
    if (!tunnel)
        return Error::wrap("创建底层虚拟网卡失败", tunnel.error());
    activeTunnel = *tunnel;
    return std::shared_ptr<Interface>(activeTunnel);
}

Result<void> Engine::Stop() {
    std::lock_guard lock(activeTunnelMu);
    if (!activeTunnel)
        return {};
    Result<void> closed = activeTunnel->Close();
    activeTunnel.reset();
    return closed;
}

Stats Engine::GetCurrentStats() {
    std::lock_guard lock(activeTunnelMu);
    if (activeTunnel)
        return activeTunnel->GetStats();
    Stats idle;
    idle.RxRate = formatInstantRate(0);
    idle.TxRate = formatInstantRate(0);
    idle.UpdatedAt = std::chrono::system_clock::now();
    return idle;
}

Engine& systemTunnelEngine() {
    static std::unique_ptr<Driver> driver = makeSystemDriver();
    static std::unique_ptr<NetConfig> net = makeSystemNetConfig();
    static Engine engine(EngineServices{driver.get(), net.get(), &systemHostInfo(), &systemClock(),
                                        [] { return CheckAdminPrivileges(); }, Timing{}});
    return engine;
}

}  // namespace quorlin::tunnel
