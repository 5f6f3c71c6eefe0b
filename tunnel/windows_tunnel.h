#pragma once
// The tunnel record: one running tunnel with its adapter, session, data channel, relay
// threads and counters. Bring-up fills it, the relay loops use it, Close tears it down.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/host.h"
#include "platform/stop_signal.h"
#include "platform/task_group.h"
#include "tunnel/clock.h"
#include "tunnel/config.h"
#include "tunnel/data_channel.h"
#include "tunnel/driver.h"
#include "tunnel/netconfig.h"
#include "tunnel/routes.h"
#include "tunnel/timing.h"

namespace quorlin::tunnel {

inline constexpr const char* kDefaultInterfaceName = "Quorlin";
inline constexpr const char* kDefaultVIP = "10.8.0.2";
inline constexpr const char* kDefaultSubnetMask = "255.255.0.0";
inline constexpr int kDefaultMTU = 1420;
inline constexpr const char* kTunnelType = "Quorlin Tunnel";
inline constexpr uint32_t kRingCapacity = 0x800000;
inline constexpr const char* kTunnelLog = "Quorlin Tunnel";
inline constexpr const char* kRouteLog = "Quorlin Route";

// The OS services and intervals a tunnel works with; all outlive the tunnel.
struct TunnelServices {
    Driver* driver = nullptr;
    NetConfig* net = nullptr;
    HostInfo* host = nullptr;
    Clock* clock = nullptr;
    quorlin::TaskGroup* callbacks = nullptr;  // runs OnDisconnect
    Timing timing;
};

// `VIP`, or the default address when it is empty.
std::string tunnelAddress(const Config& cfg);

// Lock order: the engine's activeTunnelMu, then mu, then reportMu_. statsMu and wsMu are each
// taken alone; wsMu is held only for one write to wsConn.
class windowsTunnel final : public Interface {
  public:
    windowsTunnel(Config config, TunnelServices services);
    // Closes the tunnel if nobody did, so that no relay thread outlives it.
    ~windowsTunnel() override;

    Result<void> Close() override;
    Stats GetStats() override;
    std::string Name() const override { return cfg.InterfaceName; }
    std::string VIP() const override { return cfg.VIP; }

    // Starts the three relay threads; needs a session. Called once, by bring-up.
    void startTunnelLoops();

    const Config cfg;
    const TunnelServices services;

    std::mutex mu;
    bool closed = false;  // guarded by mu; set once by Close
    // Fired by Close right after it sets `closed`; the relay loops end when they see it and
    // read it, not `closed`, after a failure, so they never wait for mu while Close joins them.
    StopSignal stopChan;
    Clock::time_point startTime;
    std::atomic<int64_t> rxBytes{0};
    std::atomic<int64_t> txBytes{0};
    // Set by bring-up before the relay starts, released by Close under mu once the relay
    // threads have ended.
    std::optional<AdapterHandle> adapter;
    std::optional<SessionHandle> session;
    std::unique_ptr<DataChannel> wsConn;
    std::mutex wsMu;  // serialises every write to wsConn: data and pings
    // Outlives wsConn, so that GetStats reads it without racing Close.
    const std::shared_ptr<RoundTripMeter> roundTrips = std::make_shared<RoundTripMeter>();
    int ifaceIdx = 0;
    // The routes this tunnel put into the host's table; Close removes exactly these.
    AddedRoutes addedRoutes;  // guarded by mu

    std::mutex statsMu;
    std::optional<Clock::time_point> lastStatTime;  // guarded by statsMu; empty until sampled
    int64_t lastRxBytes = 0;                        // guarded by statsMu
    int64_t lastTxBytes = 0;                        // guarded by statsMu
    std::string lastRxRate;                         // guarded by statsMu
    std::string lastTxRate;                         // guarded by statsMu

  private:
    void adapterToChannelLoop();
    void channelToAdapterLoop();
    void keepAliveLoop();
    // Hands `error` to OnDisconnect on a task of its own, unless the tunnel is closing.
    void reportDisconnect(Error error);
    void joinLoops();

    std::thread adapterToChannel_;
    std::thread channelToAdapter_;
    std::thread keepAlive_;
    std::mutex reportMu_;  // orders a report against Close firing stopChan
    // Shared with the callback tasks, which may outlive the tunnel: a report still waiting to
    // run when Close begins is dropped.
    std::shared_ptr<std::atomic<bool>> closing_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace quorlin::tunnel
