// rtnetlink's news inside a namespace of the test's own: an address or a route of someone else
// is news, the tunnel's own routes (its protocol number) are not, and nothing is heard once
// the watch is gone.

#include <gtest/gtest.h>
#include <net/if.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/process.h"
#include "tests/support/net_namespace.h"
#include "tunnel/netconfig.h"
#include "tunnel/network_watch.h"

namespace quorlin::test {
namespace {

using namespace std::chrono_literals;

bool runs(const std::vector<std::string>& argv) {
    auto outcome = systemProcessRunner().run(argv, true);
    return outcome && outcome->exitCode == 0;
}

// Waits up to `limit` for `count` to pass `from`.
bool grewWithin(const std::atomic<int>& count, int from, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (count.load() <= from) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class NetworkWatchLinuxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!NetNamespace::available())
            GTEST_SKIP() << "needs root and /dev/net/tun";
    }
};

TEST_F(NetworkWatchLinuxTest, HearsAddressesAndOthersRoutesButNotItsOwn) {
    ASSERT_TRUE(NetNamespace::run([] {
        ASSERT_TRUE(runs({"ip", "tuntap", "add", "dev", "lan0", "mode", "tun"}));
        ASSERT_TRUE(runs({"ip", "link", "set", "lan0", "up"}));
        std::atomic<int> changes{0};
        auto watch = tunnel::watchNetworkChanges([&] { ++changes; });
        ASSERT_NE(watch, nullptr);

        int before = changes.load();
        ASSERT_TRUE(runs({"ip", "addr", "add", "10.20.4.7/24", "dev", "lan0"}));
        EXPECT_TRUE(grewWithin(changes, before, 2000ms)) << "an address came";

        before = changes.load();
        ASSERT_TRUE(runs({"ip", "route", "add", "10.30.0.0/16", "dev", "lan0", "proto", "static"}));
        EXPECT_TRUE(grewWithin(changes, before, 2000ms)) << "someone else's route came";

        // Quiet first: the notifications above may still be arriving.
        std::this_thread::sleep_for(200ms);
        before = changes.load();
        auto net = tunnel::makeSystemNetConfig();
        int lan = static_cast<int>(if_nametoindex("lan0"));
        tunnel::TunnelRoute ours{{"10.40.0.0", "255.255.0.0", 16}, lan, "10.20.4.7"};
        ASSERT_TRUE(net->addRoute(ours).ok);
        net->deleteRoute(ours);
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(changes.load(), before) << "the tunnel's own routes are not news";

        watch.reset();
        before = changes.load();
        ASSERT_TRUE(runs({"ip", "addr", "del", "10.20.4.7/24", "dev", "lan0"}));
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(changes.load(), before) << "nothing once the watch is gone";
    }));
}

}  // namespace
}  // namespace quorlin::test
