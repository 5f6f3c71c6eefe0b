// A running tunnel hearing the host's news (the fake watcher) against a real WebSocket server
// on loopback: a burst of network changes runs LAN avoidance again and sends one check ping;
// a wake-up checks at once; an unanswered check is a lost link; close ends it all.

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/fakes/test_engine.h"
#include "tests/support/ws_test_server.h"

namespace quorlin::test {
namespace {

using namespace std::chrono_literals;
using tunnel::CommandLine;

constexpr auto kWait = 5s;

const CommandLine kDeleteFirst = {"route",       "delete",  "10.20.0.0", "mask",
                                  "255.255.0.0", "0.0.0.0", "if",        "23"};
const CommandLine kAddFirst = {"route",   "add", "10.20.0.0", "mask",   "255.255.0.0",
                               "0.0.0.0", "if",  "23",        "metric", "1"};

NetInterface wifiWith(const std::string& address) {
    return NetInterface{9, "WiFi", {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0x02}, {{address, 24, false}}};
}

std::vector<std::string> checks(const std::vector<std::string>& pings) {
    std::vector<std::string> found;
    std::copy_if(pings.begin(), pings.end(), std::back_inserter(found),
                 [](const std::string& payload) { return payload.rfind("check-", 0) == 0; });
    return found;
}

// Whether `wanted` has been run `times` times within `limit`.
bool commandWithin(RecordingNetConfig& net, const CommandLine& wanted,
                   std::chrono::milliseconds limit, long times = 1) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        auto all = net.commands();
        if (std::count(all.begin(), all.end(), wanted) >= times)
            return true;
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

class NetworkReactionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        env.watchHost = true;
        env.timing.linkCheckLimit = 300ms;
        env.timing.changeQuiet = 30ms;
        env.timing.changeLongest = 100ms;
    }
    // Starts the tunnel and, unless told not to, waits until a keep-alive ping has been
    // answered: only a channel that answered before is checked.
    void start(bool answered = true) {
        auto started = env.get().start(env.config(server.httpBase()));
        ASSERT_TRUE(started.ok()) << started.error().message;
        ASSERT_EQ(server.waitForUpgrades(1, kWait).size(), 1u);
        if (!answered)
            return;
        auto end = std::chrono::steady_clock::now() + kWait;
        while (!env.get().currentStats().channelRoundTrip && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(2ms);
        ASSERT_TRUE(env.get().currentStats().channelRoundTrip) << "no keep-alive was answered";
    }
    // The checks the server has seen once `count` of them came, or the limit passed.
    std::vector<std::string> checksSeen(size_t count, std::chrono::milliseconds limit) {
        auto end = std::chrono::steady_clock::now() + limit;
        std::vector<std::string> seen;
        do {
            seen = checks(server.waitForPings(100, 10ms));
        } while (seen.size() < count && std::chrono::steady_clock::now() < end);
        return seen;
    }

    WsTestServer server;
    TestEngine env;
};

TEST_F(NetworkReactionTest, ABurstOfChangesRunsAvoidanceOnceAndChecksTheLinkOnce) {
    start();
    ASSERT_EQ(env.hostWatcher.started(), 1);
    LogCapture log;
    env.host.setList(std::vector<NetInterface>{wifiWith("10.20.4.7")});
    for (int i = 0; i < 5; ++i)
        env.hostWatcher.changeNetwork();
    ASSERT_TRUE(commandWithin(env.net, kDeleteFirst, 1s));
    EXPECT_EQ(checksSeen(1, kWait), (std::vector<std::string>{"check-1"}));
    std::this_thread::sleep_for(env.timing.changeLongest * 3);
    EXPECT_EQ(checks(server.waitForPings(100, 10ms)).size(), 1u) << "one burst, one check";
    auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](auto& l) { return l.find("10.20.0.0/16") != std::string::npos; }),
              1);

    env.host.setList(std::vector<NetInterface>{});
    env.hostWatcher.changeNetwork();
    EXPECT_TRUE(commandWithin(env.net, kAddFirst, 1s, 2)) << "the LAN left: the route is back";
    EXPECT_EQ(checksSeen(2, kWait).size(), 2u);
    std::this_thread::sleep_for(env.timing.linkCheckLimit * 2);
    EXPECT_TRUE(env.disconnects.messages().empty()) << "answered checks are no lost link";
}

TEST_F(NetworkReactionTest, AWakeChecksAtOnceAndTouchesNoRoute) {
    start();
    size_t commands = env.net.commands().size();
    auto woken = std::chrono::steady_clock::now();
    env.hostWatcher.wake();
    ASSERT_EQ(checksSeen(1, kWait).size(), 1u);
    EXPECT_LT(std::chrono::steady_clock::now() - woken, env.timing.changeQuiet + 1s);
    EXPECT_EQ(env.net.commands().size(), commands);
}

// The gateway stops reading: its read under way ends with one more data message, and nothing
// it gets after that is answered.
void silence(WsTestServer& server, TestEngine& env) {
    server.stopReading();
    env.devices.hostSends(std::vector<uint8_t>(100, 0x45));
    ASSERT_EQ(server.waitForBinary(1, kWait).size(), 1u);
}

TEST_F(NetworkReactionTest, AnUnansweredCheckIsALostLink) {
    start();
    silence(server, env);
    env.hostWatcher.wake();
    auto reports = env.disconnects.waitFor(1, kWait);
    EXPECT_EQ(reports,
              (std::vector<std::string>{"keep-alive-failed: link-check-unanswered 300 ms"}));
    std::this_thread::sleep_for(env.timing.linkCheckLimit * 2);
    env.hostWatcher.wake();
    std::this_thread::sleep_for(env.timing.linkCheckLimit * 2);
    EXPECT_EQ(env.disconnects.messages().size(), 1u) << "a lost link is reported once";
}

// A gateway that never answered a ping may not answer them at all: a network change or a
// wake-up is no reason to judge it by a pong.
TEST_F(NetworkReactionTest, AChannelThatNeverAnsweredIsNotChecked) {
    env.timing.pingInterval = 60s;  // no keep-alive goes out, so none is answered
    start(false);
    silence(server, env);
    env.host.setList(std::vector<NetInterface>{wifiWith("10.20.4.7")});
    env.hostWatcher.changeNetwork();
    ASSERT_TRUE(commandWithin(env.net, kDeleteFirst, 1s)) << "avoidance still runs";
    env.hostWatcher.wake();
    std::this_thread::sleep_for(env.timing.linkCheckLimit * 3);
    EXPECT_TRUE(env.disconnects.messages().empty())
        << ::testing::PrintToString(env.disconnects.messages());
}

TEST_F(NetworkReactionTest, CloseEndsACheckUnderWayAndTheWatch) {
    env.timing.linkCheckLimit = 20s;
    start();
    silence(server, env);
    env.hostWatcher.wake();
    std::this_thread::sleep_for(100ms);  // the check is waiting for its pong now
    auto closing = std::chrono::steady_clock::now();
    ASSERT_TRUE(env.get().stop().ok());
    EXPECT_LT(std::chrono::steady_clock::now() - closing, 5s) << "close waits for no pong";
    EXPECT_FALSE(env.hostWatcher.watching());
    EXPECT_TRUE(env.disconnects.messages().empty()) << "close is no lost link";
    EXPECT_EQ(env.devices.startedDevices(), 0);
}

TEST_F(NetworkReactionTest, NewsAfterCloseReachesNothing) {
    start();
    ASSERT_TRUE(env.get().stop().ok());
    size_t commands = env.net.commands().size();
    env.host.setList(std::vector<NetInterface>{wifiWith("10.20.4.7")});
    env.hostWatcher.changeNetwork();
    env.hostWatcher.wake();
    std::this_thread::sleep_for(env.timing.changeLongest * 3);
    EXPECT_EQ(env.net.commands().size(), commands);
}

}  // namespace
}  // namespace quorlin::test
