// Route deletion over rtnetlink for real, inside a network namespace of the test's own.

#include <gtest/gtest.h>

#include "platform/process.h"
#include "tests/support/net_namespace.h"
#include "tunnel/netconfig.h"

namespace quorlin::test {
namespace {

// A command that cannot be run gives an empty string, just like one that prints nothing. Use
// runs() where success matters.
std::string run(const std::vector<std::string>& argv) {
    auto outcome = systemProcessRunner().run(argv, true);
    return outcome ? outcome->output : "";
}

bool runs(const std::vector<std::string>& argv) {
    auto outcome = systemProcessRunner().run(argv, true);
    return outcome && outcome->exitCode == 0;
}

// "exact" lists only routes of this very prefix length, so a /24 inside a /16 does not show up.
std::string routesTo(const std::string& prefix) {
    return run({"ip", "-4", "route", "show", "exact", prefix});
}

class NetConfigLinuxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running at all.
        if (!NetNamespace::available())
            GTEST_SKIP() << "needs root and /dev/net/tun";
    }
};

// Another tool's routes to an enterprise prefix (left by a crashed client or another VPN)
// would outrank the tunnel's metric-1 route if they stayed.
TEST_F(NetConfigLinuxTest, DeleteRemovesOtherToolsRoutesToTheDestination) {
    // An ASSERT inside the lambda leaves only the lambda, not the test around it.
    ASSERT_TRUE(NetNamespace::run([] {
        ASSERT_TRUE(runs({"ip", "tuntap", "add", "dev", "other0", "mode", "tun"}));
        ASSERT_TRUE(runs({"ip", "link", "set", "other0", "up"}));
        ASSERT_TRUE(runs({"ip", "route", "add", "10.78.0.0/16", "dev", "other0"}));
        // A different metric lets this route stand beside the one above, so deleting just the
        // first match would leave one behind.
        ASSERT_TRUE(runs({"ip", "route", "add", "10.78.0.0/16", "dev", "other0", "metric", "5",
                          "proto", "static"}));
        ASSERT_TRUE(runs({"ip", "route", "add", "10.78.0.0/24", "dev", "other0"}));

        auto net = tunnel::makeSystemNetConfig();
        net->deleteRoute({"10.78.0.0", "255.255.0.0", 16});

        EXPECT_EQ(routesTo("10.78.0.0/16"), "");
        EXPECT_NE(routesTo("10.78.0.0/24"), "") << "a longer prefix is another destination";
    }));
}

TEST_F(NetConfigLinuxTest, DeleteKeepsTheKernelsRouteOfALocalNetwork) {
    ASSERT_TRUE(NetNamespace::run([] {
        ASSERT_TRUE(runs({"ip", "tuntap", "add", "dev", "lan0", "mode", "tun"}));
        ASSERT_TRUE(runs({"ip", "addr", "add", "10.79.1.5/24", "dev", "lan0"}));
        ASSERT_TRUE(runs({"ip", "link", "set", "lan0", "up"}));
        // Proves that the kernel's route exists first; otherwise a failure below could not be
        // blamed on deleteRoute.
        ASSERT_NE(routesTo("10.79.1.0/24"), "");

        auto net = tunnel::makeSystemNetConfig();
        net->deleteRoute({"10.79.1.0", "255.255.255.0", 24});

        EXPECT_NE(routesTo("10.79.1.0/24").find("proto kernel"), std::string::npos);
    }));
}

}  // namespace
}  // namespace quorlin::test
