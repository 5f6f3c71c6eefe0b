#pragma once
// The tunnel engine's public surface: at most one tunnel per engine, started from a Config,
// stopped, and asked for its traffic figures. The program uses one engine,
// systemTunnelEngine(); tests build their own over fakes.
//
// Locks: activeTunnelMu serialises Start, Stop and GetCurrentStats and is held through a whole
// bring-up (up to about six seconds) and a whole Close; it is taken before a tunnel's own
// locks, never after. OnDisconnect runs on a task of its own, outside every engine lock, so
// it may call Stop.

#include <functional>
#include <memory>
#include <mutex>

#include "tunnel/config.h"
#include "tunnel/tunnel.h"
#include "tunnel/tunnel_engine.h"

namespace quorlin::tunnel {

struct EngineServices {
    PacketDeviceOpener* devices = nullptr;
    NetConfig* net = nullptr;
    HostInfo* host = nullptr;
    Clock* clock = nullptr;
    std::function<bool()> checkAdmin;
    Timing timing;
};

class Engine final : public TunnelEngine {
  public:
    explicit Engine(EngineServices services);
    // Stops the tunnel and waits for running disconnect callbacks; never call it from one.
    ~Engine() override;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Returns the running tunnel when there is one (the new configuration is then ignored);
    // otherwise applies the defaults and brings a new tunnel up. Bring-up errors come back as
    // "创建底层虚拟网卡失败: <reason>".
    Result<std::shared_ptr<Interface>> Start(Config cfg) override;
    // Closes the running tunnel, if any, and empties the slot. Never fails.
    Result<void> Stop() override;
    // The running tunnel's figures, or zeros with "0 KB/s" rates.
    Stats GetCurrentStats() override;

  private:
    EngineServices services_;
    quorlin::TaskGroup callbacks_;  // the OnDisconnect tasks of every tunnel of this engine
    std::mutex activeTunnelMu;
    std::shared_ptr<Tunnel> activeTunnel;  // guarded by activeTunnelMu
};

// The engine over this system's driver, network configuration, interface list and rights
// test; lives as long as the process.
Engine& systemTunnelEngine();

}  // namespace quorlin::tunnel
