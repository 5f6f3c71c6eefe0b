// The data channel's ping round trip, measured against a real WebSocket server on loopback and
// carried in the tunnel's figures.

#include <gtest/gtest.h>

#include "tests/fakes/test_engine.h"
#include "tests/support/ws_test_server.h"

namespace quorlin::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 5s;

class ChannelRoundTripTest : public ::testing::Test {
  protected:
    void start(tunnel::Config cfg) {
        auto started = env.get().start(std::move(cfg));
        ASSERT_TRUE(started.ok()) << started.error().message;
    }
    // The figure once it has at least `samples` samples, or whatever there is at the limit.
    std::optional<tunnel::RoundTrip> waitForSamples(int64_t samples,
                                                    std::chrono::milliseconds limit) {
        auto until = std::chrono::steady_clock::now() + limit;
        auto figure = env.get().currentStats().channelRoundTrip;
        while ((!figure || figure->samples < samples) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(5ms);
            figure = env.get().currentStats().channelRoundTrip;
        }
        return figure;
    }

    WsTestServer server;
    TestEngine env;
};

TEST_F(ChannelRoundTripTest, PongsOfTheKeepAlivePingsGiveTheFigure) {
    start(env.config(server.httpBase()));
    auto figure = waitForSamples(3, kWait);
    ASSERT_TRUE(figure.has_value());
    EXPECT_GE(figure->samples, 3);
    EXPECT_GT(figure->last.count(), 0);
    EXPECT_LT(figure->last, 1s) << "loopback answers at once";
    EXPECT_LT(figure->smoothed, 1s);
}

TEST_F(ChannelRoundTripTest, AGatewayThatStopsReadingAddsNoSamples) {
    start(env.config(server.httpBase()));
    ASSERT_TRUE(waitForSamples(1, kWait).has_value());
    server.stopReading();
    // The read under way answers control frames until a data message completes it.
    env.devices.hostSends(std::vector<uint8_t>(100, 1));
    ASSERT_EQ(server.waitForBinary(1, kWait).size(), 1u);
    std::this_thread::sleep_for(env.timing.pingInterval * 2);
    int64_t before = waitForSamples(0, 0ms)->samples;
    std::this_thread::sleep_for(env.timing.pingInterval * 5);
    EXPECT_EQ(waitForSamples(0, 0ms)->samples, before);
}

TEST_F(ChannelRoundTripTest, NoChannelNoFigure) {
    start(env.config(""));
    std::this_thread::sleep_for(env.timing.pingInterval * 3);
    EXPECT_FALSE(env.get().currentStats().channelRoundTrip.has_value());
    ASSERT_TRUE(env.get().stop().ok());
    EXPECT_FALSE(env.get().currentStats().channelRoundTrip.has_value());
}

}  // namespace
}  // namespace quorlin::test
