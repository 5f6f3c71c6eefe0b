// The settings' keepalive_sec is stored and shown only: whatever it holds, the connected data
// channel's first keep-alive ping goes out at the engine's own five seconds.

#include <gtest/gtest.h>

#include "tests/fakes/manual_ping_timer.h"
#include "tests/support/session_fixture.h"

namespace quorlin::test {
namespace {

using namespace std::chrono_literals;

class KeepAliveSetting : public SessionTest, public ::testing::WithParamInterface<int64_t> {
  protected:
    void SetUp() override {
        tunnel.timing.pingInterval = quorlin::tunnel::Timing{}.pingInterval;
        tunnel.pingTimer = &timer;
        SessionTest::SetUp();
        t.dir.write("client_config.json",
                    "{\"server_url\": \"" + server.baseUrl() +
                        "\", \"device_uuid\": \"UUID-1\", \"keepalive_sec\": " +
                        std::to_string(GetParam()) + "}");
    }
    // The tunnel's keep-alive waits on the timer, which goes before the engine.
    void TearDown() override {
        app.reset();
        (void)tunnel.get().stop();
    }

    ManualPingTimer timer;
};

TEST_P(KeepAliveSetting, TheFirstPingIsDueFiveSecondsIn) {
    start();
    EXPECT_EQ(app->GetClientConfig().keepAliveSec, GetParam()) << "the setting is kept";
    ASSERT_EQ(connect()["success"], true);
    ASSERT_TRUE(timer.waitForWaits(1));
    EXPECT_EQ(timer.delays().front(), 5s);
}

INSTANTIATE_TEST_SUITE_P(Settings, KeepAliveSetting, ::testing::Values(1, 5, 25, 300, 3600));

}  // namespace
}  // namespace quorlin::test
