// Gateway probes asked for from many threads at once, as several bound calls may.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "app/gateway_probe.h"
#include "app/latency_figures.h"
#include "tests/fakes/manual_clock.h"

namespace quorlin {
namespace {

// Returns the port number as the latency in microseconds, so each gateway has its own predictable
// figure. The mutex is needed because probes may connect from several threads.
class CountingConnector final : public TcpConnector {
  public:
    Result<std::chrono::microseconds> connect(const std::string& host, int port,
                                              std::chrono::milliseconds) override {
        std::lock_guard lock(mu_);
        ++calls_[host + ":" + std::to_string(port)];
        return std::chrono::microseconds(port);
    }
    std::map<std::string, int> calls() {
        std::lock_guard lock(mu_);
        // Hands out a copy, so the caller can loop over it without holding the lock.
        return calls_;
    }

  private:
    std::mutex mu_;
    std::map<std::string, int> calls_;  // guarded by mu_
};

// The clock never advances, so all refreshes fall within one interval and each gateway may be
// dialled once only.
TEST(GatewayProbeConcurrency, ManyCallersStillProbeEachGatewayOncePerInterval) {
    CountingConnector connector;
    test::ManualClock clock;
    const Json gateways = Json::parse(R"([
        {"id": 1, "public_ip": "10.0.0.1", "listen_port": 1001},
        {"id": 2, "public_ip": "10.0.0.2", "listen_port": 1002},
        {"id": 3, "public_ip": "10.0.0.3", "listen_port": 1003}])");
    {
        GatewayProbe probe(connector, clock);
        std::atomic<int> answers{0};
        std::vector<std::thread> callers;
        for (int t = 0; t < 8; ++t) {
            callers.emplace_back([&] {
                for (int i = 0; i < 50; ++i) {
                    probe.refresh(probeTargetsOf(gateways));
                    // Figures are asked for while probes may still be running; a gateway must be
                    // listed even before it has a latency.
                    if (latencyFigures(std::nullopt, gateways, probe)["gateways"].size() == 3)
                        ++answers;
                }
            });
        }
        for (auto& caller : callers)
            caller.join();
        probe.waitForProbes();
        // 8 threads with 50 rounds each give 400 complete answers.
        EXPECT_EQ(answers.load(), 400);
        // Index 1 is the gateway on port 1002: 1002 microseconds, shown as 1 ms.
        EXPECT_EQ(latencyFigures(std::nullopt, gateways, probe)["gateways"][1]["latency_ms"], 1);
    }
    for (const auto& [target, count] : connector.calls())
        EXPECT_EQ(count, 1) << target;
    EXPECT_EQ(connector.calls().size(), 3u);
}

}  // namespace
}  // namespace quorlin
