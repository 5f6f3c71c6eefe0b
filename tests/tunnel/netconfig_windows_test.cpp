#include <gtest/gtest.h>

#include <deque>

#include "tests/fakes/fake_host.h"
#include "tunnel/netconfig_netsh.h"
#include "tunnel/netsh_commands.h"

namespace quorlin::tunnel {
namespace {

// Records every command and answers with the scripted outcomes in turn (status 0 when none).
class ScriptedRunner final : public ProcessRunner {
  public:
    std::vector<std::vector<std::string>> commands;
    std::vector<bool> captured;
    std::deque<Result<ProcessOutcome>> answers;

    Result<ProcessOutcome> run(const std::vector<std::string>& argv, bool captureOutput) override {
        commands.push_back(argv);
        captured.push_back(captureOutput);
        if (answers.empty())
            return ProcessOutcome{0, ""};
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
    Result<void> start(const std::vector<std::string>&) override {
        return Error("not used by the network configuration");
    }
};

struct Fixture {
    ScriptedRunner runner;
    test::FakeHostInfo host;
    std::unique_ptr<NetConfig> net = makeNetshNetConfig(runner, host);
};

const RoutePrefix kPrefix{"10.8.0.0", "255.255.0.0", 16};
const TunnelRoute kOnAdapter{kPrefix, 7, ""};
const TunnelRoute kViaGateway{kPrefix, 0, "10.0.0.1"};

TEST(NetshNetConfig, RunsTheExactCommandsAndCapturesTheirOutput) {
    Fixture f;
    EXPECT_TRUE(f.net->setAddress("Quorlin", "10.0.0.2", "255.255.255.0").ok);
    f.net->setDNS("Quorlin", "10.0.0.1");
    EXPECT_TRUE(f.net->addRoute(kOnAdapter).ok);
    EXPECT_TRUE(f.net->addRoute(kViaGateway).ok);
    f.net->deleteRoute(kViaGateway);

    std::vector<CommandLine> expected = {
        netshSetAddressCommand("Quorlin", "10.0.0.2", "255.255.255.0"),
        netshSetDNSCommand("Quorlin", "10.0.0.1"),
        routeAddCommand(kOnAdapter),
        routeAddCommand(kViaGateway),
        routeDeleteCommand(kViaGateway),
    };
    EXPECT_EQ(f.runner.commands, expected);
    EXPECT_EQ(f.runner.commands[2][7], "7");
    EXPECT_EQ(f.runner.commands[3][5], "10.0.0.1");
    EXPECT_EQ(f.runner.commands[4][5], "10.0.0.1");
    EXPECT_EQ(f.runner.captured, std::vector<bool>(5, true));
}

TEST(NetshNetConfig, FailuresKeepTheToolsOutput) {
    struct Case {
        const char* name;
        Result<ProcessOutcome> answer;
        std::string output;
        std::string error;
    };
    const Case cases[] = {
        {"NonZeroStatus", ProcessOutcome{1, "The object already exists.\r\n"},
         "The object already exists.\r\n", "exit status 1"},
        {"CannotStart", Error("cannot start route"), "cannot start route", "cannot start route"},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.runner.answers = {c.answer, c.answer, c.answer, c.answer};  // the add is tried twice
        for (CommandOutcome outcome :
             {f.net->setAddress("Quorlin", "10.0.0.2", "255.0.0.0"), f.net->addRoute(kOnAdapter)}) {
            EXPECT_FALSE(outcome.ok) << c.name;
            EXPECT_EQ(outcome.output, c.output) << c.name;
            EXPECT_EQ(outcome.error, c.error) << c.name;
        }
    }
}

// A route already there on the adapter's own interface (its connected network, or one left by
// an earlier run) is replaced by the tunnel's; a route that still cannot go in is a failure.
TEST(NetshNetConfig, RefusedAddIsRetriedOnceAfterDeletingOnTheSameInterface) {
    const ProcessOutcome exists{1, "The route addition failed: The object already exists.\r\n"};
    struct Case {
        const char* name;
        std::deque<Result<ProcessOutcome>> answers;
        bool ok;
    };
    for (const Case& c : {
             Case{"SecondAddTakes", {exists, ProcessOutcome{0, ""}, ProcessOutcome{0, ""}}, true},
             Case{"SecondAddRefusedToo", {exists, ProcessOutcome{0, ""}, exists}, false},
         }) {
        Fixture f;
        f.runner.answers = c.answers;
        CommandOutcome added = f.net->addRoute(kOnAdapter);
        EXPECT_EQ(added.ok, c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(added.output, exists.output) << c.name;
        }
        EXPECT_EQ(f.runner.commands, (std::vector<CommandLine>{routeAddCommand(kOnAdapter),
                                                               routeDeleteCommand(kOnAdapter),
                                                               routeAddCommand(kOnAdapter)}))
            << c.name;
    }
}

TEST(NetshNetConfig, InterfaceIndexComesFromTheFriendlyName) {
    Fixture f;
    f.host.list = std::vector<NetInterface>{{4, "Ethernet", {}, {}}, {12, "Quorlin", {}, {}}};
    EXPECT_EQ(f.net->interfaceIndex("Quorlin"), 12);
    EXPECT_EQ(f.net->interfaceIndex("quorlin"), 0);
    EXPECT_EQ(f.net->interfaceIndex("Absent"), 0);
    f.host.list = std::nullopt;
    EXPECT_EQ(f.net->interfaceIndex("Quorlin"), 0);
    EXPECT_TRUE(f.runner.commands.empty());
}

// The stack's own path to an address, for full-tunnel mode's host routes: loopback is always
// there; a text that is no address has none.
TEST(NetshNetConfig, PathToAskTheStack) {
    Fixture f;
    auto loopback = f.net->pathTo("127.0.0.1");
    ASSERT_TRUE(loopback);
    EXPECT_GT(loopback->interfaceIndex, 0);
    EXPECT_FALSE(f.net->pathTo("no address"));
    EXPECT_TRUE(f.runner.commands.empty()) << "no tool runs for a lookup";
}

// A host kept on its original path names its router and interface, in the add and the delete.
TEST(NetshNetConfig, HostRouteThroughTheOriginalRouter) {
    Fixture f;
    TunnelRoute kept;
    kept.prefix = RoutePrefix{"203.0.113.10", "255.255.255.255", 32};
    kept.interfaceIndex = 12;
    kept.nextHop = "192.168.1.1";
    EXPECT_TRUE(f.net->addRoute(kept).ok);
    f.net->deleteRoute(kept);
    EXPECT_EQ(f.runner.commands, (std::vector<std::vector<std::string>>{
                                     {"route", "add", "203.0.113.10", "mask", "255.255.255.255",
                                      "192.168.1.1", "if", "12", "metric", "1"},
                                     {"route", "delete", "203.0.113.10", "mask", "255.255.255.255",
                                      "192.168.1.1", "if", "12"}}));
}

}  // namespace
}  // namespace quorlin::tunnel
