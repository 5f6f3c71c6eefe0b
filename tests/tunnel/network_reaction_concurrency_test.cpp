// The host's news against the tunnel's own threads: a storm of network changes and wake-ups
// while host addresses change, tunnels start and close, and their figures are read. Run under
// ThreadSanitizer too.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "tests/fakes/test_engine.h"
#include "tests/support/ws_test_server.h"

namespace quorlin::test {
namespace {

using namespace std::chrono_literals;

TEST(NetworkReactionConcurrency, NewsStormWhileTunnelsComeAndGo) {
    WsTestServer server;
    TestEngine env;
    env.watchHost = true;
    env.timing.changeQuiet = 1ms;
    env.timing.changeLongest = 3ms;
    env.timing.linkCheckLimit = 2s;
    env.get();
    std::atomic<bool> done{false};
    std::thread news([&] {
        bool inside = false;
        while (!done.load()) {
            inside = !inside;
            std::vector<InterfaceAddress> addresses;
            if (inside)
                addresses.push_back({"10.20.4.7", 24, false});
            env.host.setList(std::vector<NetInterface>{
                NetInterface{9, "WiFi", {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0x02}, addresses}});
            env.hostWatcher.changeNetwork();
            env.hostWatcher.wake();
            std::this_thread::sleep_for(1ms);
        }
    });
    for (int round = 0; round < 8; ++round) {
        ASSERT_TRUE(env.get().start(env.config(server.httpBase())).ok());
        std::this_thread::sleep_for(30ms);
        (void)env.get().currentStats();
        ASSERT_TRUE(env.get().stop().ok());
        EXPECT_FALSE(env.hostWatcher.watching());
    }
    done = true;
    news.join();
    EXPECT_EQ(env.hostWatcher.started(), 8);
    EXPECT_EQ(env.devices.startedDevices(), 0);
    // Every route that went in, at bring-up or after a change, came out again.
    auto commands = env.net.commands();
    auto routeCommands = [&](const char* verb) {
        return std::count_if(commands.begin(), commands.end(), [&](const tunnel::CommandLine& c) {
            return c.size() > 1 && c[0] == "route" && c[1] == verb;
        });
    };
    EXPECT_EQ(routeCommands("add"), routeCommands("delete"));
    EXPECT_GT(routeCommands("add"), 0);
    EXPECT_TRUE(env.disconnects.messages().empty()) << "every check was answered or cut by close";
}

}  // namespace
}  // namespace quorlin::test
