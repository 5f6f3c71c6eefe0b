/*
 * Drives the app's session calls from several threads at once and checks that the session settles
 * in one consistent state, without doubled events, reports or admission requests. A test adjusts
 * timing and scripted replies before start(), then lets its threads loose, mostly through
 * together(), which joins them so that later checks read settled results. Where the order of the
 * threads is open, the checks name only what holds for either order. Background work is awaited
 * with waitUntil, and a short sleep then gives surplus work time to show.
 */
#include <gtest/gtest.h>

#include <thread>

#include "tests/support/session_fixture.h"

namespace quorlin {
namespace {

using namespace std::chrono_literals;

class SessionConcurrency : public test::SessionTest {
  protected:
    // Runs body(0) to body(threads - 1), each on its own thread, and returns after all have
    // finished, so a body may capture the test's locals by reference. The index is captured by
    // value because the loop goes on changing it. There is no start barrier: early threads may be
    // running before the last is created.
    template <typename Body>
    void together(int threads, Body body) {
        std::vector<std::thread> running;
        for (int i = 0; i < threads; ++i)
            running.emplace_back([&, i] { body(i); });
        for (auto& thread : running)
            thread.join();
    }
};

TEST_F(SessionConcurrency, ReactionsArrivingTogetherEndTheLinkOnce) {
    // An hour's tick keeps heartbeats out of the test, so an event can come only from the calls
    // below.
    t.timing.heartbeatTick = 1h;
    start();
    ASSERT_EQ(connect()["success"], true);
    together(6, [&](int) { app->handleConnectionBroken("远端网关数据通道已关闭: EOF"); });
    // Six calls, one event: the call that takes the link down emits it, and the other five must
    // find the link already gone.
    EXPECT_EQ(
        t.desktop.events(),
        (std::vector<test::RecordedEvent>{{"tunnel:disconnected", "远端网关数据通道已关闭: EOF"}}));
    EXPECT_FALSE(connected());
    EXPECT_FALSE(tunnel.devices.adapterExists("Quorlin"));
}

TEST_F(SessionConcurrency, BlockAndLostLinkRacingLeaveTheSessionDown) {
    t.timing.heartbeatTick = 1h;
    start();
    ASSERT_EQ(connect()["success"], true);
    // Threads 0 and 2 block, 1 and 3 report a lost link. Either kind may win, so the emitted
    // events are left unchecked and only the final state counts.
    together(4, [&](int i) {
        if (i % 2 == 0)
            app->handleKicked("阻断");
        else
            app->handleConnectionBroken("断开");
    });
    EXPECT_FALSE(connected());
    EXPECT_FALSE(tunnel.devices.adapterExists("Quorlin"));
    EXPECT_EQ(tunnel.devices.startedDevices(), 0);
}

TEST_F(SessionConcurrency, DisconnectDuringAHeartbeat) {
    test::ScriptedReply slow = test::ScriptedReply::json({{"code", 200}});
    // Leaves time for the disconnect to land while a heartbeat is still waiting for its reply.
    slow.delay = 80ms;
    server.on(test::kHeartbeatPath, slow);
    start();
    ASSERT_EQ(connect()["success"], true);
    ASSERT_TRUE(test::waitUntil([&] { return heartbeats() >= 1; }));
    EXPECT_EQ(app->DisconnectTunnel(), "虚拟网卡已卸载，安全隧道已断开并恢复本地网络路由");
    // Longer than the 80 ms reply, so a late reaction to it would show up as an event.
    std::this_thread::sleep_for(150ms);
    EXPECT_TRUE(t.desktop.events().empty());
    EXPECT_FALSE(connected());
}

TEST_F(SessionConcurrency, OverlappingProbesReportEachDestinationOnce) {
    t.timing.heartbeatTick = 1h;
    start();
    ASSERT_EQ(connect()["success"], true);
    std::vector<TcpConnection> list;
    for (int port = 1; port <= 20; ++port)
        list.push_back({"ESTABLISHED", "10.1.2.3", port});
    t.connections.set(list);
    // Without shared bookkeeping, 8 probes of 20 destinations could send up to 160 reports.
    together(8, [&](int) { app->probeOutboundConnections(); });
    ASSERT_TRUE(test::waitUntil([&] { return server.requestsTo(test::kFlowPath).size() >= 20; }));
    // The wait above returns as soon as 20 reports are in; this pause lets a duplicate arrive
    // before the exact count.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(server.requestsTo(test::kFlowPath).size(), 20u);
}

TEST_F(SessionConcurrency, DisconnectAndShutdownDuringASilentAdmissionEndEverything) {
    test::ScriptedReply slow = test::ScriptedReply::json(admission());
    slow.delay = 8s;  // longer than the test waits
    server.on(test::kConfigPath, slow);
    start();
    auto began = std::chrono::steady_clock::now();
    Json connected;
    std::string disconnected;
    std::thread connecting([&] { connected = connect(); });
    // Makes sure connect() is inside the admission request before anything tries to end it.
    ASSERT_TRUE(test::waitUntil([&] { return server.requestsTo(test::kConfigPath).size() == 1; }));
    together(2, [&](int i) {
        if (i == 0)
            disconnected = app->DisconnectTunnel();
        else
            app->shutdown(&t.desktop);
    });
    connecting.join();
    // Well under the 8 s reply delay, so this passes only if the pending request is cancelled and
    // not waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);
    EXPECT_EQ(connected, (Json{{"success", false}, {"message", "隧道连接已取消"}}));
    // The session was never established, so the disconnect answers "not connected" even though it
    // runs during a connect.
    EXPECT_EQ(disconnected, "隧道未处于连接状态");
    // this-> is needed because the local Json named connected hides the fixture's method.
    EXPECT_FALSE(this->connected());
    EXPECT_FALSE(tunnel.devices.adapterExists("Quorlin"));
    EXPECT_EQ(server.requestsTo(test::kConfigPath).size(), 1u);
}

TEST_F(SessionConcurrency, TwoConnectPressesStartOneSession) {
    start();
    // Sized up front so that each thread writes only its own element and no lock is needed.
    std::vector<Json> answers(2);
    together(2, [&](int i) { answers[i] = connect(); });
    EXPECT_EQ(answers[0]["success"], true);
    EXPECT_EQ(answers[1]["success"], true);
    EXPECT_EQ(server.requestsTo(test::kConfigPath).size(), 1u);
    // Either press may win; the other must be told that the tunnel is already connected, and both
    // still count as success.
    EXPECT_TRUE(answers[0]["message"] == "隧道已连接" || answers[1]["message"] == "隧道已连接");
}

}  // namespace
}  // namespace quorlin
