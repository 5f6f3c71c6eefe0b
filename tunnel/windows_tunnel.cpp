/*
 * Ends a tunnel and reports its traffic figures. Close, called directly or by the destructor,
 * signals the relay threads, waits for them and only then releases what they use. GetStats reads
 * atomic counters under statsMu and never takes mu, so it need not wait for a Close in progress.
 */
#include "tunnel/windows_tunnel.h"

#include "tunnel/routes.h"

namespace quorlin::tunnel {

std::string tunnelAddress(const Config& cfg) {
    return cfg.VIP.empty() ? kDefaultVIP : cfg.VIP;
}

windowsTunnel::windowsTunnel(Config config, TunnelServices tunnelServices)
    : cfg(std::move(config)), services(tunnelServices), startTime(tunnelServices.clock->now()) {}

windowsTunnel::~windowsTunnel() {
    (void)Close();
}

void windowsTunnel::joinLoops() {
    // Joining a thread that was never started would throw, so a tunnel closed before its loops
    // began passes through here.
    for (std::thread* loop : {&adapterToChannel_, &channelToAdapter_, &keepAlive_}) {
        if (loop->joinable())
            loop->join();
    }
}

Result<void> windowsTunnel::Close() {
    std::lock_guard lock(mu);
    if (closed)
        return {};
    closed = true;
    {
        // Both steps share one lock, so a report holding reportMu_ sees either neither of them
        // done or both.
        std::lock_guard reporting(reportMu_);
        stopChan.fire();
        closing_->store(true);
    }
    if (wsConn)
        wsConn->closeNow();
    // The loops leave within one read-wait once stopped and the socket is shut, so the handles
    // below are never released under a running loop.
    joinLoops();
    wsConn.reset();
    if (session) {
        services.driver->endSession(*session);
        session.reset();
    }
    teardownRoutes(*this);
    if (adapter) {
        services.driver->closeAdapter(*adapter);
        adapter.reset();
    }
    return {};
}

Stats windowsTunnel::GetStats() {
    std::lock_guard lock(statsMu);
    Clock::time_point now = services.clock->now();
    int64_t rx = rxBytes.load();
    int64_t tx = txBytes.load();
    if (!lastStatTime) {
        lastStatTime = startTime;
        lastRxBytes = 0;
        lastTxBytes = 0;
        lastRxRate = formatInstantRate(0);
        lastTxRate = formatInstantRate(0);
    }
    double elapsed = std::chrono::duration<double>(now - *lastStatTime).count();
    double window = std::chrono::duration<double>(services.timing.rateWindow).count();
    // Inside the window the previous rates are returned beside fresh totals. With 50000 new bytes
    // over 2 seconds, formatInstantRate gets 25000. The second test prevents division by zero when
    // the window is zero.
    if (elapsed >= window && elapsed > 0) {
        lastRxRate = formatInstantRate(static_cast<double>(std::max<int64_t>(rx - lastRxBytes, 0)) /
                                       elapsed);
        lastTxRate = formatInstantRate(static_cast<double>(std::max<int64_t>(tx - lastTxBytes, 0)) /
                                       elapsed);
        lastStatTime = now;
        lastRxBytes = rx;
        lastTxBytes = tx;
    }
    return Stats{
        rx, tx, lastRxRate, lastTxRate, std::chrono::system_clock::now(), roundTrips->current()};
}

}  // namespace quorlin::tunnel
