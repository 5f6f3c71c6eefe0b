// The keep-alive against a real WebSocket server on loopback, its waits on a manual timer: it
// pings at the engine's own interval, and a gateway that answered and then fell silent is a
// lost link, while one that never answers is never judged by pongs.

#include <gtest/gtest.h>

#include <memory>

#include "tests/fakes/manual_ping_timer.h"
#include "tests/fakes/test_engine.h"
#include "tests/support/ws_test_server.h"

namespace quorlin::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 5s;

// A tunnel with the stock intervals whose keep-alive waits on `timer`.
struct KeepAliveRig {
    KeepAliveRig() {
        env.timing = tunnel::Timing{};
        env.timing.readWaitLimit = 5ms;
        env.clock = &timer.clock;
        env.pingTimer = &timer;
    }
    void start() {
        ASSERT_TRUE(env.get().start(env.config(server.httpBase())).ok());
        ASSERT_EQ(server.waitForUpgrades(1, kWait).size(), 1u);
        ASSERT_TRUE(timer.waitForWaits(1));
    }
    // Lets the keep-alive's wait end and waits until it has pinged and waits again; false when
    // it ended instead (a lost link).
    bool tick() {
        size_t waits = timer.delays().size();
        timer.release();
        return timer.waitForWaits(waits + 1, 2s);
    }
    bool answered() { return env.get().currentStats().channelRoundTrip.has_value(); }
    // The gateway stops reading: its read under way ends with one more data message, and
    // nothing it gets after that is answered.
    void silence() {
        server.stopReading();
        env.devices.hostSends(std::vector<uint8_t>(100, 0x45));
        ASSERT_EQ(server.waitForBinary(1, kWait).size(), 1u);
    }

    WsTestServer server;
    ManualPingTimer timer;
    TestEngine env;  // last: its engine stops the tunnel before the timer and server go
};

bool within(std::chrono::milliseconds limit, const std::function<bool()>& done) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(2ms);
    return done();
}

TEST(KeepAlive, PingsEveryFiveSecondsWithThePayload) {
    KeepAliveRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.start());
    ASSERT_TRUE(rig.tick());
    EXPECT_EQ(rig.server.waitForPings(1, kWait), (std::vector<std::string>{"keepalive"}));
    EXPECT_EQ(rig.timer.delays(), (std::vector<std::chrono::milliseconds>{5s, 5s}));
}

TEST(KeepAlive, SilenceIsALostLinkOnlyAfterAnAnswer) {
    struct Case {
        std::string name;
        bool answerFirst;
        int silentTicks;  // five seconds each, after the gateway fell silent
        bool lost;
    };
    for (const Case& c : {Case{"answered, then silent for 25 s", true, 5, false},
                          Case{"answered, then silent for 30 s", true, 6, true},
                          Case{"never answered, two minutes", false, 24, false}}) {
        SCOPED_TRACE(c.name);
        auto rig = std::make_unique<KeepAliveRig>();
        ASSERT_NO_FATAL_FAILURE(rig->start());
        if (c.answerFirst) {
            ASSERT_TRUE(rig->tick());
            ASSERT_TRUE(within(kWait, [&] { return rig->answered(); }));
        }
        ASSERT_NO_FATAL_FAILURE(rig->silence());
        for (int i = 1; i < c.silentTicks; ++i)
            ASSERT_TRUE(rig->tick()) << "ended early, at silent tick " << i;
        EXPECT_EQ(rig->tick(), !c.lost);
        if (c.lost) {
            EXPECT_EQ(
                rig->env.disconnects.waitFor(1, kWait),
                (std::vector<std::string>{"keep-alive-failed: link-check-unanswered 30000 ms"}));
        } else {
            EXPECT_TRUE(rig->env.disconnects.messages().empty());
        }
    }
}

}  // namespace
}  // namespace quorlin::test
