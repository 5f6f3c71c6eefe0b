// Reconnection racing the user and other reactions: whatever order they meet in, the session
// ends up in one state, nothing keeps retrying, and no tunnel stays up behind the page's back.

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/session_fixture.h"

namespace quorlin {
namespace {

using namespace std::chrono_literals;

// The timer is free-running here: attempts follow each other at once.
using ReconnectionConcurrency = test::ReconnectingSessionTest;

TEST_F(ReconnectionConcurrency, LostLinksRacingTheUsersDisconnectLeaveTheSessionDown) {
    start();
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(connect()["success"], true) << "round " << round;
        std::thread losses([&] {
            for (int i = 0; i < 3; ++i)
                app->handleConnectionBroken("远端网关数据通道已关闭: EOF");
        });
        std::thread user([&, round] {
            if (round % 3 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200 * round));
            if (round % 2 == 0)
                (void)app->DisconnectTunnel();
            else
                (void)app->CancelReconnect();
        });
        losses.join();
        user.join();
        // A cancel that came before the loss leaves a run to take down by hand.
        (void)app->DisconnectTunnel();
        Json status = app->GetTunnelStatus();
        EXPECT_EQ(status["is_connected"], false) << "round " << round;
        EXPECT_EQ(app->GetConnectionState()["reconnecting"], false) << "round " << round;
    }
    size_t events = t.desktop.events().size();
    std::this_thread::sleep_for(100ms);
    auto after = t.desktop.events();
    EXPECT_EQ(after.size(), events)
        << "nothing runs on after the last round: " << (after.empty() ? "" : after.back().name);
    EXPECT_FALSE(tunnel.devices.adapterExists("Quorlin"));
}

TEST_F(ReconnectionConcurrency, ABlockRacingALostLinkLeavesNothingRetrying) {
    timer.hold();
    start();
    ASSERT_EQ(connect()["success"], true);
    std::thread loss([&] { app->handleConnectionBroken("断开"); });
    std::thread block([&] { app->handleKicked("阻断"); });
    loss.join();
    block.join();
    for (int i = 0; i < 10; ++i)
        timer.release();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(server.requestsTo(test::kConfigPath).size(), 1u) << "no attempt after the block";
    EXPECT_EQ(app->GetConnectionState()["reconnecting"], false);
    EXPECT_FALSE(connected());
    EXPECT_FALSE(tunnel.devices.adapterExists("Quorlin"));
    // A "reconnecting" announced just as the block lands may follow its event (the page
    // ignores it then); the block is told and nothing is ever brought back.
    bool kicked = false;
    for (const auto& event : t.desktop.events()) {
        kicked = kicked || event.name == "tunnel:kicked";
        EXPECT_NE(event.name, "tunnel:reconnected");
        EXPECT_NE(event.name, "tunnel:disconnected");
    }
    EXPECT_TRUE(kicked);
}

}  // namespace
}  // namespace quorlin
