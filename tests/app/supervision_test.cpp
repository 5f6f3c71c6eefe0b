#include <gtest/gtest.h>

#include <thread>

#include "tests/fakes/fake_tunnel_engine.h"
#include "tests/support/session_fixture.h"

namespace quorlin {
namespace {

using namespace std::chrono_literals;
using test::kHeartbeatPath;
using test::RecordedEvent;
using test::ScriptedReply;

class Supervision : public test::SessionTest {};

ScriptedReply good() {
    return ScriptedReply::json({{"code", 200}, {"message", "ok"}});
}
ScriptedReply status(int code) {
    return ScriptedReply{code, "{}", 0ms, false, false};
}

TEST_F(Supervision, FirstHeartbeatOnTheSecondTickWithTheDeviceFigures) {
    t.timing.heartbeatTick = 100ms;
    start();
    auto connectedAt = std::chrono::steady_clock::now();
    ASSERT_EQ(connect()["success"], true);
    ASSERT_TRUE(test::waitUntil([&] { return heartbeats() >= 1; }));
    EXPECT_GE(std::chrono::steady_clock::now() - connectedAt, 200ms)
        << "the first heartbeat waits for the second tick";
    EXPECT_GE(t.connections.listings(), 1) << "a probe starts on every tick";

    auto request = server.requestsTo(kHeartbeatPath)[0];
    EXPECT_EQ(request.body.substr(0, 14), "{\"device_id\":\"") << "keys in alphabetical order";
    Json body = request.json();
    EXPECT_EQ(body["device_id"], "dev-9");
    EXPECT_EQ(body["device_uuid"], "UUID-1");
    EXPECT_EQ(body["mac"], "aa:bb:cc:dd:ee:01");
    EXPECT_EQ(body["vip"], "10.8.0.5");
    EXPECT_TRUE(body["rx_bytes"].is_number_integer());
    EXPECT_TRUE(body["tx_bytes"].is_number_integer());
    EXPECT_FALSE(request.header("Authorization"));
    EXPECT_FALSE(request.queryValue("token"));
}

struct EndingCase {
    const char* name;
    std::vector<ScriptedReply> replies;
    std::vector<RecordedEvent> events;
};

class HeartbeatEnding : public test::SessionTest,
                        public ::testing::WithParamInterface<EndingCase> {};

TEST_P(HeartbeatEnding, EndsTheLinkAsTheRepliesSay) {
    server.onSequence(kHeartbeatPath, GetParam().replies);
    start();
    ASSERT_EQ(connect()["success"], true);
    (void)waitForEvents(GetParam().events.size());
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(t.desktop.events(), GetParam().events);
    EXPECT_FALSE(connected());
    EXPECT_FALSE(tunnel.devices.adapterExists("Quorlin"));
    Json status = app->GetTunnelStatus();
    EXPECT_EQ(status["rx_rate"], "0 KB/s");
    // Whatever ended the link, the sign-in and its token stay.
    EXPECT_EQ(status["is_logged_in"], true);
    EXPECT_EQ(app->signIn().current().token, "tok-123");
    // The loop has ended: no heartbeat follows the reaction.
    size_t sent = heartbeats();
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(heartbeats(), sent);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeartbeatEnding,
    ::testing::Values(
        EndingCase{"TimeoutThen500",
                   {ScriptedReply::silence(), status(500)},
                   {{"tunnel:disconnected", "服务端网关不可用 (HTTP 500)，加密隧道已自动断开"}}},
        EndingCase{"TwoTimeouts",
                   {ScriptedReply::silence()},
                   {{"tunnel:disconnected", "服务端服务已停止或网络不可达，加密隧道已自动断开"}}},
        EndingCase{"Two401Codes",
                   {ScriptedReply::json({{"code", 401}, {"message", "expired"}})},
                   {{"tunnel:disconnected", "服务端网关不可用 (HTTP 200)，加密隧道已自动断开"}}},
        // A refused token is an abnormal reply: the second ends the link with its status,
        // and the page also hears that a new sign-in may help.
        EndingCase{"Two401Statuses",
                   {ScriptedReply::json({{"code", 401}, {"message", "登录令牌无效"}}, 401)},
                   {{"tunnel:disconnected", "服务端网关不可用 (HTTP 401)，加密隧道已自动断开"},
                    {"session:expired", "会话已过期，请重新登录"}}},
        EndingCase{"A401Then500",
                   {status(401), status(500)},
                   {{"tunnel:disconnected", "服务端网关不可用 (HTTP 500)，加密隧道已自动断开"}}},
        EndingCase{
            "Status403",
            {status(403)},
            {{"tunnel:kicked", "当前终端已被网关管理员强制阻断下线，虚拟加密隧道会话已吊销！"}}},
        EndingCase{"Code403WithMessage",
                   {good(), ScriptedReply::json({{"code", 403}, {"message", "管理员阻断"}})},
                   {{"tunnel:kicked", "管理员阻断"}}}),
    [](const auto& info) { return info.param.name; });

TEST_F(Supervision, AHeartbeatHungUpOnAKeptAliveConnectionIsOneFailureAndNotSentAgain) {
    // The second heartbeat is read and the kept-alive connection closed without a reply: one
    // transport failure. The 500 that follows is the second failure in a row and ends the
    // link; a resend of the second heartbeat would have met the 500 instead, and the good
    // reply after it would have kept the link.
    server.onSequence(kHeartbeatPath, {good(), ScriptedReply::hangUp(), status(500), good()});
    start();
    ASSERT_EQ(connect()["success"], true);
    auto events = waitForEvents(1);
    ASSERT_EQ(events.size(), 1u) << heartbeats() << " heartbeats";
    EXPECT_EQ(events[0], (RecordedEvent{"tunnel:disconnected",
                                        "服务端网关不可用 (HTTP 500)，加密隧道已自动断开"}));
    EXPECT_EQ(heartbeats(), 3u);
}

TEST_F(Supervision, ADisconnectNoticeHungUpOnAKeptAliveConnectionIsSentOnce) {
    // No heartbeat runs; the admission request leaves the kept-alive connection.
    t.timing.heartbeatTick = 1h;
    server.on(test::kDisconnectPath, ScriptedReply::hangUp());
    start();
    ASSERT_EQ(connect()["success"], true);
    app->DisconnectTunnel();
    ASSERT_TRUE(test::waitUntil([&] { return !server.requestsTo(test::kDisconnectPath).empty(); }));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(server.requestsTo(test::kDisconnectPath).size(), 1u);
}

TEST_F(Supervision, FailuresFollowedByGoodRepliesKeepTheLink) {
    // Failure, good, failure, good ...: the count goes back to zero after each good reply;
    // a body that is not JSON counts as good.
    server.onSequence(kHeartbeatPath,
                      {status(500), good(), status(502),
                       ScriptedReply{200, "not json", 0ms, false, false}, status(500), good()});
    test::LogCapture logs;
    start();
    ASSERT_EQ(connect()["success"], true);
    ASSERT_TRUE(test::waitUntil([&] { return heartbeats() >= 8; }));
    EXPECT_TRUE(connected());
    EXPECT_TRUE(t.desktop.events().empty());
    bool logged = false;
    for (const auto& line : logs.lines())
        logged = logged || line == "[Quorlin Heartbeat] 服务端异常响应 (1/2) HTTP=502 Code=0\n";
    EXPECT_TRUE(logged);
}

TEST_F(Supervision, TransportFailureIsLoggedWithItsCount) {
    server.onSequence(kHeartbeatPath, {ScriptedReply::silence(), good()});
    test::LogCapture logs;
    start();
    ASSERT_EQ(connect()["success"], true);
    ASSERT_TRUE(test::waitUntil([&] { return heartbeats() >= 3; }));
    EXPECT_TRUE(connected());
    bool logged = false;
    for (const auto& line : logs.lines())
        logged =
            logged || line.rfind("[Quorlin Heartbeat] 心跳上报网络失败 (1/2): timeout", 0) == 0;
    EXPECT_TRUE(logged);
}

TEST_F(Supervision, LostLinkWhileDisconnectedIsSilent) {
    test::LogCapture logs;
    start();
    app->handleConnectionBroken("远端网关数据通道已关闭: EOF");
    EXPECT_TRUE(t.desktop.events().empty());
    EXPECT_TRUE(logs.lines().empty());
}

TEST_F(Supervision, BlockWhileDisconnectedStillLogsAndEmits) {
    test::LogCapture logs;
    start();
    app->handleKicked("终端已被阻断");
    EXPECT_EQ(t.desktop.events(), (std::vector<RecordedEvent>{{"tunnel:kicked", "终端已被阻断"}}));
    ASSERT_EQ(logs.lines().size(), 1u);
    EXPECT_EQ(logs.lines()[0],
              "[Quorlin Client] ⚠️ 收到网关阻断指令: 终端已被阻断\n");
}

TEST_F(Supervision, ReactionsBeforeStartupChangeStateButEmitNothing) {
    start(false);
    ASSERT_EQ(connect()["success"], true);
    app->handleConnectionBroken("gone");
    EXPECT_FALSE(connected());
    EXPECT_FALSE(tunnel.devices.adapterExists("Quorlin"));
    app->handleKicked("blocked");
    EXPECT_TRUE(t.desktop.events().empty());
}

TEST_F(Supervision, DataChannelLossEndsTheLinkThroughTheEngine) {
    start();
    ASSERT_EQ(connect()["success"], true);
    server.dropWebSockets();
    auto events = waitForEvents(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "tunnel:disconnected");
    EXPECT_EQ(events[0].arg.rfind("服务端服务已断开或网络异常: ", 0), 0u) << events[0].arg;
    EXPECT_FALSE(connected());
    EXPECT_FALSE(tunnel.devices.adapterExists("Quorlin"));
}

TEST_F(Supervision, DisconnectEndsTheHeartbeats) {
    start();
    ASSERT_EQ(connect()["success"], true);
    ASSERT_TRUE(test::waitUntil([&] { return heartbeats() >= 1; }));
    app->DisconnectTunnel();
    size_t sent = heartbeats();
    std::this_thread::sleep_for(150ms);
    EXPECT_LE(heartbeats(), sent + 1) << "at most one heartbeat already under way";
    EXPECT_TRUE(t.desktop.events().empty());
}

}  // namespace
}  // namespace quorlin

namespace quorlin {
namespace {

// A data channel that dies while the engine is still starting, or as its start returns: the
// connect itself went through, and the loss then ends the link as any lost link does, once.
struct BringUpLossCase {
    const char* name;
    void (test::FakeTunnelEngine::*arrange)(std::string);
};

class LossDuringBringUp : public test::SessionTest,
                          public ::testing::WithParamInterface<BringUpLossCase> {};

TEST_P(LossDuringBringUp, EndsTheLinkOnceConnected) {
    test::FakeTunnelEngine engine;
    (engine.*GetParam().arrange)("远端网关数据通道已关闭: EOF");
    t.engine = &engine;
    start();
    EXPECT_EQ(connect()["success"], true);
    auto events = waitForEvents(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0],
              (test::RecordedEvent{"tunnel:disconnected",
                                   "服务端服务已断开或网络异常: 远端网关数据通道已关闭: EOF"}));
    EXPECT_TRUE(test::waitUntil([&] { return !engine.running(); }));
    EXPECT_FALSE(connected());
    EXPECT_EQ(app->GetTunnelStatus()["is_connected"], false);
    std::this_thread::sleep_for(4 * t.timing.heartbeatTick);
    EXPECT_EQ(t.desktop.events().size(), 1u);
    app.reset();
}

INSTANTIATE_TEST_SUITE_P(
    Supervision, LossDuringBringUp,
    ::testing::Values(BringUpLossCase{"InsideStart", &test::FakeTunnelEngine::loseLinkDuringStart},
                      BringUpLossCase{"AsStartReturns",
                                      &test::FakeTunnelEngine::loseLinkAsStartReturns}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorlin
