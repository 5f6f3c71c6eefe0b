#include "tunnel/engine.h"

#include "tunnel/bringup.h"
#include "tunnel/privileges.h"

namespace quorlin::tunnel {

Engine::Engine(EngineServices services) : services_(std::move(services)) {
    if (services_.clock == nullptr)
        services_.clock = &systemClock();
}

Engine::~Engine() {
    (void)stop();
    callbacks_.joinAll();
}

Result<std::shared_ptr<RunningTunnel>> Engine::start(Config cfg) {
    std::lock_guard lock(activeTunnelMu);
    if (activeTunnel)
        return std::shared_ptr<RunningTunnel>(activeTunnel);
    TunnelServices tunnelServices{services_.devices, services_.net, services_.host,
                                  services_.clock,   &callbacks_,   services_.timing};
    auto tunnel = bringUpTunnel(withDefaults(std::move(cfg)), tunnelServices, services_.checkAdmin);
    if (!tunnel)
        return Error::wrap("创建底层虚拟网卡失败", tunnel.error());
    activeTunnel = *tunnel;
    return std::shared_ptr<RunningTunnel>(activeTunnel);
}

Result<void> Engine::stop() {
    std::lock_guard lock(activeTunnelMu);
    if (!activeTunnel)
        return {};
    Result<void> closed = activeTunnel->close();
    activeTunnel.reset();
    return closed;
}

Stats Engine::currentStats() {
    std::lock_guard lock(activeTunnelMu);
    if (activeTunnel)
        return activeTunnel->stats();
    return Stats{0, 0, formatInstantRate(0), formatInstantRate(0),
                 std::chrono::system_clock::now()};
}

Engine& systemTunnelEngine() {
    static std::unique_ptr<PacketDeviceOpener> devices = makeSystemDeviceOpener();
    static std::unique_ptr<NetConfig> net = makeSystemNetConfig();
    static Engine engine(EngineServices{devices.get(), net.get(), &systemHostInfo(), &systemClock(),
                                        [] { return CheckAdminPrivileges(); }, Timing{}});
    return engine;
}

}  // namespace quorlin::tunnel
