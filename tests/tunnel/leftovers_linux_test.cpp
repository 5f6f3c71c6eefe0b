#include "tunnel/leftovers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/fakes/recording_processes.h"
#include "tests/fakes/test_engine.h"

namespace quorlin::tunnel {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// What a window killed in full-tunnel mode leaves: its adapter with the half-default routes,
// and the host route to the control server through the LAN's gateway.
void leaveFullTunnelCrash(test::RecordingProcesses& processes) {
    processes.answers["ip -o link show dev Quorlin"] = {0, "7: Quorlin: <POINTOPOINT,UP> ...\n"};
    processes.answers["ip route show table all dev Quorlin"] = {
        0, "0.0.0.0/1 proto 81 scope link metric 1\n128.0.0.0/1 proto 81 scope link metric 1\n"};
    processes.answers["ip link delete dev Quorlin"] = {0, ""};
    // Listed once the adapter is gone: the routes that leave by other interfaces.
    processes.answers["ip -4 route show table all proto 81"] = {
        0, "198.51.100.7 via 192.168.1.1 dev eth0 metric 1\n"};
    processes.answers["ip -4 route flush table all proto 81"] = {0, ""};
    processes.answers["ip -6 route show table all proto 81"] = {0, ""};
}

TEST(Leftovers, RemovesTheAdapterAndEveryRouteOfTheTunnelsProtocol) {
    test::LogCapture log;
    test::RecordingProcesses processes;
    leaveFullTunnelCrash(processes);
    removeLeftovers("Quorlin", processes, "Quorlin Client");
    auto commands = processes.commands();
    EXPECT_THAT(commands, Contains("ip link delete dev Quorlin"));
    EXPECT_THAT(commands, Contains("ip -4 route flush table all proto 81"));
    // Nothing of our protocol in the IPv6 table: nothing is flushed there.
    EXPECT_THAT(commands, Not(Contains(HasSubstr("ip -6 route flush"))));
    auto lines = log.lines();
    EXPECT_THAT(lines, Contains(HasSubstr("removed: adapter Quorlin")));
    EXPECT_THAT(lines, Contains(HasSubstr("removed: route 198.51.100.7 via 192.168.1.1")));
    EXPECT_THAT(lines, Contains(HasSubstr("Quorlin Client")));
}

TEST(Leftovers, ACleanHostIsOnlyLookedAt) {
    test::RecordingProcesses processes;  // every command fails: no link, no routes listed
    processes.answers["ip -4 route show table all proto 81"] = {0, ""};
    processes.answers["ip -6 route show table all proto 81"] = {0, ""};
    removeLeftovers("Quorlin", processes, "Quorlin Client");
    for (const auto& command : processes.commands()) {
        EXPECT_THAT(command, Not(HasSubstr("delete")));
        EXPECT_THAT(command, Not(HasSubstr("flush")));
    }
}

}  // namespace
}  // namespace quorlin::tunnel
