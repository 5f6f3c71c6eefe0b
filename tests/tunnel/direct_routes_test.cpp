// Full-tunnel mode keeps the data channel's host on its original path: the host routes come
// from the path the table had before the tunnel, bring-up fails without one, and split mode
// asks for nothing.

#include <gtest/gtest.h>

#include "tests/fakes/test_engine.h"
#include "tests/support/ws_test_server.h"
#include "tunnel/direct_routes.h"

namespace quorlin::test {
namespace {

using namespace std::chrono_literals;
using tunnel::CommandLine;

// Checks which host routes full-tunnel mode asks for, first by calling directRoutesFor on a
// recording network configuration, then by starting an engine and reading the commands it issued.
// The recorder's paths map plays the part of the routing table: a test enters the hop for an
// address, and an address without an entry has no path. The last test starts one engine twice,
// with the path and then without it, and stops it in between.
tunnel::Config fullTunnelTo(const std::string& url) {
    tunnel::Config cfg;
    cfg.routingMode = tunnel::RoutingMode::Full;
    cfg.dataChannelURL = url;
    return cfg;
}

TEST(DirectRoutes, EachAddressOfTheHostAlongItsPath) {
    RecordingNetConfig net;
    net.paths["192.0.2.10"] = tunnel::PathToHost{7, "192.168.1.1"};
    // The port, path and query are there to be cut away: only the bare host may reach the path
    // lookup.
    auto routes = tunnel::directRoutesFor(fullTunnelTo("wss://192.0.2.10:8443/api?token=x"), net,
                                          testWording());
    ASSERT_TRUE(routes.ok()) << routes.error().message;
    ASSERT_EQ(routes->size(), 1u);
    const tunnel::TunnelRoute& route = routes->front();
    EXPECT_EQ(route.prefix.destination, "192.0.2.10");
    EXPECT_EQ(route.prefix.mask, "255.255.255.255");
    EXPECT_EQ(route.prefix.prefixLength, 32);
    EXPECT_EQ(route.interfaceIndex, 7);
    EXPECT_EQ(route.nextHop, "192.168.1.1");
}

// Loopback never leaves the host, so a loopback server needs no route and no path: it is
// neither routed nor an error, however it is written.
TEST(DirectRoutes, ALoopbackHostNeedsNoRoute) {
    for (const char* url :
         {"ws://127.0.0.1:8080/x", "ws://localhost:8080/x", "wss://127.20.0.5/api?token=x"}) {
        RecordingNetConfig net;
        auto routes = tunnel::directRoutesFor(fullTunnelTo(url), net, testWording());
        ASSERT_TRUE(routes.ok()) << url << ": " << routes.error().message;
        EXPECT_TRUE(routes->empty()) << url;
    }
}

TEST(DirectRoutes, NoPathIsAnError) {
    RecordingNetConfig net;
    auto routes = tunnel::directRoutesFor(fullTunnelTo("ws://192.0.2.10/x"), net, testWording());
    ASSERT_FALSE(routes.ok());
    EXPECT_EQ(routes.error().message, "direct-path-missing 192.0.2.10");
}

TEST(DirectRoutes, SplitModeOrNoChannelAsksForNothing) {
    RecordingNetConfig net;
    tunnel::Config split = fullTunnelTo("ws://192.0.2.10/x");
    split.routingMode = tunnel::RoutingMode::Split;
    auto none = tunnel::directRoutesFor(split, net, testWording());
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());
    auto noChannel = tunnel::directRoutesFor(fullTunnelTo(""), net, testWording());
    ASSERT_TRUE(noChannel.ok());
    EXPECT_TRUE(noChannel->empty());
}

// Split mode: a host route only for an address of the channel's host that a configured
// prefix holds, each with its log line; otherwise no route for the server at all.
TEST(DirectRoutes, SplitModeKeepsACapturedHostOnItsPath) {
    struct Case {
        const char* name;
        std::vector<std::string> routes;
        std::vector<std::string> kept;  // host routes, in order
        std::vector<std::string> logs;
    };
    const std::string host = "198.18.0.1";
    const std::string kept = "[Quorlin Route] direct-route-kept ";
    for (const Case& c : {
             Case{"PrefixAroundTheHost",
                  {"10.20.0.0/16", "198.18.0.0/15"},
                  {host},
                  {kept + "198.18.0.0/15 holds " + host + "\n"}},
             Case{"TheTwoHalves",
                  {"0.0.0.0/1", "128.0.0.0/1"},
                  {host},
                  {kept + "128.0.0.0/1 holds " + host + "\n"}},
             Case{"PrefixBesideTheHost", {"198.20.0.0/15", "10.20.0.0/16"}, {}, {}},
             Case{"DefaultPrefixOnly", {}, {}, {}},
             Case{"UnparsablePrefixHoldsNothing", {"198.18.0.0/33", "198.18.0.0"}, {}, {}},
         }) {
        RecordingNetConfig net;
        net.paths[host] = tunnel::PathToHost{7, "192.168.1.1"};
        tunnel::Config cfg;
        cfg.routes = c.routes;
        cfg.dataChannelURL = "ws://" + host + ":8080/api/v1/client/tunnel-ws?token=x";
        LogCapture log;
        auto routes = tunnel::directRoutesFor(cfg, net, testWording());
        ASSERT_TRUE(routes.ok()) << c.name;
        std::vector<std::string> destinations;
        for (const tunnel::TunnelRoute& route : *routes) {
            destinations.push_back(route.prefix.destination);
            EXPECT_EQ(route.prefix.prefixLength, 32) << c.name;
            EXPECT_EQ(route.interfaceIndex, 7) << c.name;
            EXPECT_EQ(route.nextHop, "192.168.1.1") << c.name;
        }
        EXPECT_EQ(destinations, c.kept) << c.name;
        EXPECT_EQ(log.lines(), c.logs) << c.name;
    }
}

TEST(DirectRoutes, SplitModeWithoutAPathAddsNothingAndStillSucceeds) {
    RecordingNetConfig net;
    tunnel::Config cfg;
    cfg.routes = {"198.18.0.0/15"};
    cfg.dataChannelURL = "ws://198.18.0.1/x";
    auto routes = tunnel::directRoutesFor(cfg, net, testWording());
    ASSERT_TRUE(routes.ok());
    EXPECT_TRUE(routes->empty());
}

// Split mode through the engine: the captured host's route goes in first and out last, with
// the tunnel's own routes.
TEST(DirectRoutesBringUp, SplitModeHostRouteComesAndGoesWithTheTunnel) {
    WsTestServer server;
    TestEngine env;
    env.net.paths["127.0.0.1"] = tunnel::PathToHost{1, ""};
    tunnel::Config cfg = env.config(server.httpBase());
    cfg.routes = {"127.0.0.0/8", "10.20.0.0/16"};
    ASSERT_TRUE(env.get().start(cfg).ok());
    auto routeCommands = [&] {
        std::vector<CommandLine> routes;
        for (const CommandLine& command : env.net.commands()) {
            if (command[0] == "route")
                routes.push_back(command);
        }
        return routes;
    };
    auto added = routeCommands();
    ASSERT_EQ(added.size(), 3u);
    EXPECT_EQ(added[0], (CommandLine{"route", "add", "127.0.0.1", "mask", "255.255.255.255",
                                     "0.0.0.0", "if", "1", "metric", "1"}));
    EXPECT_EQ(added[1][2], "127.0.0.0");
    ASSERT_TRUE(env.get().stop().ok());
    auto all = routeCommands();
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all.back(), (CommandLine{"route", "delete", "127.0.0.1", "mask", "255.255.255.255",
                                       "0.0.0.0", "if", "1"}));
}

// Through the engine: full tunnel against a loopback server comes up without a path for it,
// with the two half-default routes into the tunnel and no host route.
TEST(DirectRoutesBringUp, FullTunnelToALoopbackServerNeedsNoPath) {
    WsTestServer server;
    TestEngine env;
    tunnel::Config cfg = env.config(server.httpBase());
    cfg.routingMode = tunnel::RoutingMode::Full;
    auto started = env.get().start(cfg);
    ASSERT_TRUE(started.ok()) << started.error().message;
    std::vector<CommandLine> routes;
    for (const CommandLine& command : env.net.commands()) {
        if (command[0] == "route")
            routes.push_back(command);
    }
    // The configured prefixes, then the two halves; nothing for 127.0.0.1.
    ASSERT_GE(routes.size(), 2u);
    for (const CommandLine& route : routes)
        EXPECT_EQ(route[2].rfind("127.", 0), std::string::npos) << route[2];
    EXPECT_EQ(routes.end()[-2], (CommandLine{"route", "add", "0.0.0.0", "mask", "128.0.0.0",
                                             "0.0.0.0", "if", "23", "metric", "1"}));
    EXPECT_EQ(routes.back(), (CommandLine{"route", "add", "128.0.0.0", "mask", "128.0.0.0",
                                          "0.0.0.0", "if", "23", "metric", "1"}));
    ASSERT_TRUE(env.get().stop().ok());
}

}  // namespace
}  // namespace quorlin::test
