/*
 * Checks which outbound connections are reported to the scripted server, and how often. A report
 * starts in one of two ways: a probe reads the fake connection list in t.connections, or a test
 * calls ReportOutboundFlow directly. Reports arrive in the background, so tests wait for the
 * expected number before looking at them, and sleep briefly where no further one may follow. Time
 * for the throttle comes from t.clock, which moves only when a test advances it.
 */
#include <gtest/gtest.h>

#include "tests/support/session_fixture.h"

namespace quorlin {
namespace {

using namespace std::chrono_literals;
using test::kFlowPath;

class FlowReports : public test::SessionTest {
  protected:
    // Connected, with the heartbeat loop too slow to start probes of its own.
    void connectQuietly() {
        t.timing.heartbeatTick = 1h;
        start();
        // A failed ASSERT leaves only this helper, which is why it returns void; the calling test
        // carries on.
        ASSERT_EQ(connect()["success"], true);
    }
    // Waits for the given number of requests, then reads the server's list again, so the result
    // can hold more than that. If the wait runs out it holds fewer, so check the size before
    // indexing.
    std::vector<Json> reports(size_t atLeast) {
        test::waitUntil([&] { return server.requestsTo(kFlowPath).size() >= atLeast; });
        std::vector<Json> out;
        for (const auto& r : server.requestsTo(kFlowPath))
            out.push_back(r.json());
        return out;
    }
    void probe() { app->probeOutboundConnections(); }
};

TcpConnection established(const char* host, int port) {
    return TcpConnection{"ESTABLISHED", host, port};
}

TEST_F(FlowReports, ReportsAPrivateDestinationWithItsLabel) {
    connectQuietly();
    t.connections.set(std::vector{established("10.1.2.3", 443), established("8.8.8.8", 443),
                                  TcpConnection{"LISTENING", "10.1.2.4", 22}});
    probe();
    auto sent = reports(1);
    // Gives a wrong second report time to arrive before the count is taken.
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(server.requestsTo(kFlowPath).size(), 1u);
    EXPECT_EQ(sent[0], (Json{{"device_uuid", "UUID-1"},
                             {"dst_ip", "10.1.2.3"},
                             {"dst_port", 443},
                             {"mac", "aa:bb:cc:dd:ee:01"},
                             {"protocol", "HTTPS / TLS"},
                             {"vip", "10.8.0.5"}}));
    auto request = server.requestsTo(kFlowPath)[0];
    // Read from the raw body because key order is the point; the opening brace, the quoted key and
    // the colon make 15 characters.
    EXPECT_EQ(request.body.substr(0, 15), "{\"device_uuid\":") << "keys in alphabetical order";
    EXPECT_FALSE(request.header("Authorization"));
}

// The port is part of the destination, so one host with two ports gives two reports. At 30 s both
// are held back; at 30 + 31 = 61 s both go out again, making four.
TEST_F(FlowReports, EachDestinationAtMostOncePerMinute) {
    connectQuietly();
    t.connections.set(std::vector{established("10.1.2.3", 443), established("10.1.2.3", 80)});
    probe();
    reports(2);
    t.clock.advance(30s);
    probe();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(server.requestsTo(kFlowPath).size(), 2u) << "30 s later: throttled";
    t.clock.advance(31s);
    probe();
    auto sent = reports(4);
    ASSERT_EQ(sent.size(), 4u) << "61 s after the report: reported again";
    // The two reports may arrive in either order, so the ports are summed: 523 means one of each,
    // while 443 twice would give 886.
    EXPECT_EQ(sent[2]["dst_port"].get<int>() + sent[3]["dst_port"].get<int>(), 443 + 80);
}

TEST_F(FlowReports, NoProbeWhileDisconnected) {
    start();
    t.connections.set(std::vector{established("10.1.2.3", 443)});
    probe();
    // Zero listings shows that the probe stops before it even reads the connection list.
    EXPECT_EQ(t.connections.listings(), 0);
}

TEST_F(FlowReports, RefusalIsLoggedAndAFailedListingEndsQuietly) {
    server.on(kFlowPath, test::ScriptedReply{403, "{}", 0ms, false, false});
    test::LogCapture logs;
    connectQuietly();
    t.connections.set(std::vector{established("172.16.0.1", 22)});
    probe();
    ASSERT_TRUE(test::waitUntil([&] {
        for (const auto& line : logs.lines())
            if (line == "[Quorlin Flow] 访问目标 172.16.0.1:22 被网关策略阻断记录\n")
                return true;
        return false;
    }));
    // A listing that fails must add no request, so the count stays at the one refused report.
    t.connections.set(std::nullopt);
    probe();
    EXPECT_EQ(server.requestsTo(kFlowPath).size(), 1u);
}

// Works without connecting first. The clock does not move between the two identical calls, so a
// throttle would have swallowed the second.
TEST_F(FlowReports, BoundReportSendsEveryTimeWithoutThrottle) {
    start();
    app->ReportOutboundFlow("10.9.9.9", 3389, "RDP");
    app->ReportOutboundFlow("10.9.9.9", 3389, "RDP");
    auto sent = reports(2);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["protocol"], "RDP");
    EXPECT_EQ(sent[1]["dst_port"], 3389);
}

TEST_F(FlowReports, AReportHungUpOnAKeptAliveConnectionIsSentOnce) {
    connectQuietly();  // the admission request leaves the kept-alive connection
    server.on(kFlowPath, test::ScriptedReply::hangUp());
    app->ReportOutboundFlow("10.9.9.9", 3389, "RDP");
    ASSERT_EQ(reports(1).size(), 1u);
    // Leaves time for a resend, which would show up as a second request.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(server.requestsTo(kFlowPath).size(), 1u);
}

TEST_F(FlowReports, EmptyServerAddressFailsSilently) {
    // Written before start(), so the app loads the empty address.
    t.dir.write("client_config.json", R"({"server_url": ""})");
    start();
    app->ReportOutboundFlow("10.9.9.9", 22, "SSH");
    app.reset();  // waits for the report task
    EXPECT_TRUE(server.requestsTo(kFlowPath).empty());
}

}  // namespace
}  // namespace quorlin
