// Route setup and teardown: the command lines per case, LAN avoidance and its log line. Setup
// only adds (the user's own routes to the same prefixes stay), teardown deletes exactly the
// routes setup added, named by their interface or gateway.

#include <gtest/gtest.h>

#include "tests/fakes/test_engine.h"
#include "tunnel/routes.h"

namespace quorlin::test {
namespace {

using tunnel::CommandLine;

NetInterface ethernetWith(std::vector<InterfaceAddress> addresses, std::string name = "Ethernet") {
    return NetInterface{
        7, std::move(name), {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0x01}, std::move(addresses)};
}

CommandLine delViaIndex(const std::string& destination, const std::string& mask, int index) {
    return {"route", "delete", destination, "mask", mask, "0.0.0.0", "if", std::to_string(index)};
}
CommandLine delViaGateway(const std::string& destination, const std::string& mask,
                          const std::string& gateway) {
    return {"route", "delete", destination, "mask", mask, gateway};
}
CommandLine addViaIndex(const std::string& destination, const std::string& mask, int index) {
    return {"route",   "add", destination,           "mask",   mask,
            "0.0.0.0", "if",  std::to_string(index), "metric", "1"};
}
CommandLine addViaGateway(const std::string& destination, const std::string& mask,
                          const std::string& gateway) {
    return {"route", "add", destination, "mask", mask, gateway, "metric", "1"};
}

std::string avoidance(const std::string& route, const std::string& address) {
    return "[Quorlin Route] lan-avoided " + route + " holds " + address + "\n";
}

struct RouteCase {
    const char* name;
    std::vector<std::string> routes;
    std::string vip;
    int index;
    std::vector<NetInterface> interfaces;
    std::vector<CommandLine> setup;
    std::vector<std::string> logs;
    std::vector<CommandLine> teardown;
};

void PrintTo(const RouteCase& c, std::ostream* out) {
    *out << c.name;
}

class Routes : public ::testing::TestWithParam<RouteCase> {};

TEST_P(Routes, RunTheExpectedCommands) {
    const RouteCase& c = GetParam();
    RecordingNetConfig net;
    FakeHostInfo host;
    host.list = c.interfaces;
    tunnel::Config cfg;
    cfg.interfaceName = "Quorlin";
    cfg.address = c.vip;
    cfg.routes = c.routes;
    tunnel::InstalledRoutes routes;

    LogCapture log;
    EXPECT_TRUE(routes.addAll(net, host, cfg, c.index, testWording()).ok());
    EXPECT_EQ(net.commands(), c.setup);
    EXPECT_EQ(log.lines(), c.logs);

    size_t before = net.commands().size();
    routes.removeAll(net);
    auto all = net.commands();
    EXPECT_EQ(std::vector<CommandLine>(all.begin() + before, all.end()), c.teardown);
    EXPECT_EQ(log.lines(), c.logs) << "teardown logs nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Routes,
    ::testing::Values(RouteCase{"EmptyListStandsForTheTunnelNetwork",
                                {},
                                "10.8.0.5",
                                23,
                                {},
                                {addViaIndex("10.8.0.0", "255.255.0.0", 23)},
                                {},
                                {delViaIndex("10.8.0.0", "255.255.0.0", 23)}},
                      RouteCase{"KnownIndexUsesTheInterfaceFormAndTeardownGoesNewestFirst",
                                {"10.20.0.0/16", "192.168.100.0/24"},
                                "10.8.0.5",
                                23,
                                {},
                                {addViaIndex("10.20.0.0", "255.255.0.0", 23),
                                 addViaIndex("192.168.100.0", "255.255.255.0", 23)},
                                {},
                                {delViaIndex("192.168.100.0", "255.255.255.0", 23),
                                 delViaIndex("10.20.0.0", "255.255.0.0", 23)}},
                      RouteCase{"UnknownIndexUsesTheAddressAsGateway",
                                {"10.20.0.0/16"},
                                "10.8.0.5",
                                0,
                                {},
                                {addViaGateway("10.20.0.0", "255.255.0.0", "10.8.0.5")},
                                {},
                                {delViaGateway("10.20.0.0", "255.255.0.0", "10.8.0.5")}},
                      RouteCase{"EmptyVIPGatewayIsTheDefaultAddress",
                                {"10.20.0.0/16"},
                                "",
                                0,
                                {},
                                {addViaGateway("10.20.0.0", "255.255.0.0", "10.8.0.2")},
                                {},
                                {delViaGateway("10.20.0.0", "255.255.0.0", "10.8.0.2")}},
                      RouteCase{"DestinationIsKeptAsWritten",
                                {"172.16.5.9/16"},
                                "10.8.0.5",
                                23,
                                {},
                                {addViaIndex("172.16.5.9", "255.255.0.0", 23)},
                                {},
                                {delViaIndex("172.16.5.9", "255.255.0.0", 23)}},
                      RouteCase{"PrefixHoldingTheLANIsNeverTouched",
                                {"10.8.0.0/16", "10.20.0.0/16"},
                                "10.8.0.5",
                                23,
                                {ethernetWith({{"fe80::1", 64, true}, {"10.8.3.15", 24, false}})},
                                {addViaIndex("10.20.0.0", "255.255.0.0", 23)},
                                {avoidance("10.8.0.0/16", "10.8.3.15")},
                                {delViaIndex("10.20.0.0", "255.255.0.0", 23)}},
                      RouteCase{"MappedAddressCountsAsIPv4",
                                {"10.20.0.0/16"},
                                "10.8.0.5",
                                23,
                                {ethernetWith({{"::ffff:10.20.9.9", 96, true}}, "Wi-Fi")},
                                {},
                                {avoidance("10.20.0.0/16", "10.20.9.9")},
                                {}},
                      RouteCase{"OwnAdapterLoopbackAndIPv6NeverTriggerAvoidance",
                                {"10.8.0.0/16", "127.0.0.0/8"},
                                "10.8.0.5",
                                23,
                                {ethernetWith({{"10.8.0.5", 16, false}}, "Quorlin"),
                                 ethernetWith({{"127.0.0.1", 8, false}, {"::1", 128, true}}, "lo")},
                                {addViaIndex("10.8.0.0", "255.255.0.0", 23),
                                 addViaIndex("127.0.0.0", "255.0.0.0", 23)},
                                {},
                                {delViaIndex("127.0.0.0", "255.0.0.0", 23),
                                 delViaIndex("10.8.0.0", "255.255.0.0", 23)}},
                      RouteCase{"UnparsableTextsAreSilentlySkipped",
                                {"not-a-prefix", "10.0.0.0/33", "10.1.0.0", "10.30.0.0/16"},
                                "10.8.0.5",
                                23,
                                {},
                                {addViaIndex("10.30.0.0", "255.255.0.0", 23)},
                                {},
                                {delViaIndex("10.30.0.0", "255.255.0.0", 23)}},
                      RouteCase{"APrefixListedTwiceIsAddedAndDeletedOnce",
                                {"10.30.0.0/16", "10.30.0.0/16"},
                                "10.8.0.5",
                                23,
                                {},
                                {addViaIndex("10.30.0.0", "255.255.0.0", 23)},
                                {},
                                {delViaIndex("10.30.0.0", "255.255.0.0", 23)}}),
    [](const auto& info) { return info.param.name; });

// A prefix the system refuses would be reported as routed: setup stops there with an error
// naming it, and teardown removes only what went in before it.
TEST(RoutesFailure, RefusedAddStopsSetupAndTeardownRemovesWhatWentIn) {
    RecordingNetConfig net;
    FakeHostInfo host;
    net.failRoutes = {"10.30.0.0"};
    tunnel::Config cfg;
    cfg.interfaceName = "Quorlin";
    cfg.routes = {"10.20.0.0/16", "10.30.0.0/16", "10.40.0.0/16"};
    tunnel::InstalledRoutes routes;
    LogCapture log;
    auto routed = routes.addAll(net, host, cfg, 23, testWording());
    ASSERT_FALSE(routed.ok());
    EXPECT_EQ(routed.error().message, "route-add-failed 10.30.0.0/16: The object already exists.");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"[Quorlin Route] route-add-hint 10.30.0.0/16: "
                                                     "The object already exists.\n"}));
    EXPECT_EQ(net.commands(),
              (std::vector<CommandLine>{addViaIndex("10.20.0.0", "255.255.0.0", 23),
                                        addViaIndex("10.30.0.0", "255.255.0.0", 23)}));
    routes.removeAll(net);
    EXPECT_EQ(net.commands().back(), delViaIndex("10.20.0.0", "255.255.0.0", 23));
    EXPECT_EQ(net.commands().size(), 3u);
}

TEST(RoutesFailure, UnreadableInterfaceListAvoidsNothing) {
    RecordingNetConfig net;
    FakeHostInfo host;
    host.list = std::nullopt;
    tunnel::Config cfg;
    cfg.routes = {"10.20.0.0/16"};
    tunnel::InstalledRoutes routes;
    EXPECT_TRUE(routes.addAll(net, host, cfg, 0, testWording()).ok());
    EXPECT_EQ(net.commands().size(), 1u);
}

}  // namespace
}  // namespace quorlin::test
