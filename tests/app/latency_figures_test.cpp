// The answer that gives the page its latency figures.

#include "app/latency_figures.h"

#include <gtest/gtest.h>

#include "tests/fakes/manual_clock.h"

namespace quorlin {
namespace {

using namespace std::chrono_literals;

// 127.0.0.1:<port> answers in port microseconds; anything else fails.
class LoopbackOnly final : public TcpConnector {
  public:
    Result<std::chrono::microseconds> connect(const std::string& host, int port,
                                              std::chrono::milliseconds) override {
        if (host != "127.0.0.1")
            return Error(ErrorKind::TimedOut, "connect: no answer within the limit");
        return std::chrono::microseconds(port);
    }
};

const Json kGateways = Json::parse(R"([
    {"id": 1, "name": "A", "public_ip": "127.0.0.1", "listen_port": 12400, "cpu": 12},
    {"id": 2, "name": "B", "public_ip": "203.0.113.10", "listen_port": 51820},
    {"id": 3, "name": "C", "public_ip": "127.0.0.1", "listen_port": "200000"},
    {"id": 4, "name": "D", "public_ip": "127.0.0.1", "listen_port": "99000"},
    {"id": 5, "name": "E"},
    "not a gateway"
])");

TEST(LatencyFigures, ProbeTargetsComeFromAddressAndPort) {
    auto targets = probeTargetsOf(kGateways);
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0], (ProbeTarget{"127.0.0.1", 12400}));
    EXPECT_EQ(targets[1], (ProbeTarget{"203.0.113.10", 51820}));
    EXPECT_TRUE(probeTargetsOf(Json(nullptr)).empty());
    EXPECT_EQ(probeTargetsOf(Json::parse(R"([{"public_ip": "h", "listen_port": "443"}])")).size(),
              1u);
}

TEST(LatencyFigures, GatewaysShowTheirProbeAndTheChannelItsRoundTrip) {
    LoopbackOnly connector;
    test::ManualClock clock;
    GatewayProbe probe(connector, clock);
    probe.refresh(probeTargetsOf(kGateways));
    probe.waitForProbes();

    tunnel::RoundTrip channel{160ms, 90400us, 4};
    Json figures = latencyFigures(channel, kGateways, probe);
    EXPECT_EQ(figures["channel"], Json::parse(R"({"smoothed_ms": 160, "last_ms": 90,
        "text": "160 ms", "grade": "poor"})"));
    const Json& list = figures["gateways"];
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0], Json::parse(R"({"id": 1, "public_ip": "127.0.0.1", "listen_port": 12400,
        "latency_ms": 12, "text": "12 ms", "grade": "good", "probed": true})"));
    EXPECT_EQ(list[1]["latency_ms"], nullptr);
    EXPECT_EQ(list[1]["text"], "—");
    EXPECT_EQ(list[1]["grade"], "unmeasured");
    EXPECT_EQ(list[1]["probed"], true);
    EXPECT_EQ(list[2]["probed"], false) << "a port out of range is never probed";
    EXPECT_EQ(list[4]["text"], "—");

    EXPECT_EQ(latencyFigures(std::nullopt, Json::array(), probe),
              Json::parse(R"({"channel": null, "gateways": []})"));
}

}  // namespace
}  // namespace quorlin
