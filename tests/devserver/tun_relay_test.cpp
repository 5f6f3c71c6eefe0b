// The TUN mode for real: the server runs inside a network namespace that the test creates and
// deletes, with its TUN device there. Needs root; elsewhere the test says why it did not run.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "devserver/dev_server.h"
#include "devserver/ipv4_packet.h"
#include "platform/process.h"
#include "tests/devserver/packet_bytes.h"
#include "tests/devserver/test_client.h"

namespace quorlin::devserver::test {
namespace {

// Turns an echo request into its reply by hand: addresses swapped, type 0, sums renewed.
std::vector<uint8_t> answer(std::vector<uint8_t> p) {
    size_t ihl = size_t{p[0] & 0x0fu} * 4;
    std::swap_ranges(p.begin() + 12, p.begin() + 16, p.begin() + 16);
    put16(p, 10, 0);
    put16(p, 10, sum16(p, 0, ihl));
    p[ihl] = 0;
    put16(p, ihl + 2, 0);
    put16(p, ihl + 2, sum16(p, ihl, p.size()));
    return p;
}

std::vector<uint8_t> echoRequest(uint32_t src, uint32_t dst) {
    std::vector<uint8_t> p(20 + 8 + 16, 0);
    p[0] = 0x45;
    put16(p, 2, static_cast<uint16_t>(p.size()));
    p[8] = 64;
    p[9] = 1;
    for (int i = 0; i < 4; ++i) {
        p[12 + i] = static_cast<uint8_t>(src >> (24 - 8 * i));
        p[16 + i] = static_cast<uint8_t>(dst >> (24 - 8 * i));
    }
    put16(p, 10, sum16(p, 0, 20));
    p[20] = 8;
    put16(p, 24, 0x7171);
    put16(p, 26, 1);
    put16(p, 22, sum16(p, 20, p.size()));
    return p;
}

class TunRelay : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "the TUN mode needs root; not run";
        if (access("/dev/net/tun", R_OK | W_OK) != 0)
            GTEST_SKIP() << "no /dev/net/tun; not run";
        ns_ = "qds-" + std::to_string(getpid());
        auto added = run({"ip", "netns", "add", ns_});
        if (!added.ok() || added->exitCode != 0) {
            ns_.clear();
            GTEST_SKIP() << "cannot create a network namespace; not run";
        }
        auto lo = run({"ip", "netns", "exec", ns_, "ip", "link", "set", "lo", "up"});
        ASSERT_TRUE(lo.ok() && lo->exitCode == 0);
    }
    void TearDown() override {
        for (const auto& name : {behind_, ns_}) {
            if (!name.empty())
                (void)run({"ip", "netns", "del", name});
        }
    }
    // Runs `argv` inside namespace `name`; true when it succeeded.
    static bool in(const std::string& name, std::vector<std::string> argv) {
        argv.insert(argv.begin(), {"ip", "netns", "exec", name});
        auto outcome = run(argv);
        EXPECT_TRUE(outcome.ok() && outcome->exitCode == 0)
            << argv[4] << " ...: " << (outcome.ok() ? outcome->output : outcome.error().message);
        return outcome.ok() && outcome->exitCode == 0;
    }
    // Starts the server with its TUN device in the namespace and opens a client's channel.
    void connect(std::unique_ptr<DevServer>& server, WsClient& ws, std::string& vip) {
        DevServerOptions options;
        options.port = 0;
        options.tunName = "qdt0";
        options.verbosity = Verbosity::quiet;
        options.threads = 1;  // as the relay benchmark runs it; the other tests use several
        auto started = DevServer::start(std::move(options));
        ASSERT_TRUE(started.ok()) << started.error().message;
        server = std::move(*started);
        Json body{{"username", "demouser"}, {"password", "demo123456"},   {"mfa", ""},
                  {"setup_secret", ""},     {"mac", "02:00:00:00:00:09"}, {"device_uuid", "tun-1"}};
        auto login = postJson(server->port(), "/api/v1/client/login", body);
        ASSERT_EQ(login.json.value("code", 0), 200) << login.body;
        vip = login.json["data"]["device"]["vip"];
        std::string token = login.json["data"]["token"];
        ASSERT_TRUE(ws.connect(
            server->port(), "/api/v1/client/tunnel-ws?vip=" + vip + "&uuid=tun-1&token=" + token));
    }
    static Result<ProcessOutcome> run(const std::vector<std::string>& argv) {
        return systemProcessRunner().run(argv, true);
    }
    // Moves the calling thread (and the threads it starts) into the test's namespace.
    bool enterNamespace() const {
        int fd = open(("/run/netns/" + ns_).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        bool ok = setns(fd, CLONE_NEWNET) == 0;
        close(fd);
        return ok;
    }

    std::string ns_;
    std::string behind_;
};

TEST_F(TunRelay, RelaysBetweenTheHostBehindTheTunAndAClient) {
    // Everything that touches the network runs on one thread inside the namespace.
    std::thread inside([&] {
        ASSERT_TRUE(enterNamespace());
        std::unique_ptr<DevServer> server;
        WsClient ws;
        std::string vip;
        ASSERT_NO_FATAL_FAILURE(connect(server, ws, vip));

        // Client -> TUN: the namespace's own stack owns the gateway address and answers.
        ASSERT_TRUE(ws.sendBinary(echoRequest(*parseIpv4Address(vip), 0x0a080001)));
        auto reply = ws.read();
        ASSERT_TRUE(reply) << "no echo reply came back through the TUN device";
        EXPECT_EQ(reply->data[20], 0);
        EXPECT_EQ(sum16(reply->data, 0, 20), 0);
        EXPECT_EQ(sum16(reply->data, 20, reply->data.size()), 0);

        // Host behind the TUN -> client: a real ping, answered by the test as the client.
        auto ping = std::async(std::launch::async, [&] {
            return run({"ip", "netns", "exec", ns_, "ping", "-c", "1", "-W", "3", vip});
        });
        auto request = ws.read();
        ASSERT_TRUE(request) << "the host's ping never reached the data channel";
        ASSERT_EQ(request->data[20], 8);
        ASSERT_TRUE(ws.sendBinary(answer(request->data)));
        auto outcome = ping.get();
        ASSERT_TRUE(outcome.ok());
        EXPECT_EQ(outcome->exitCode, 0) << outcome->output;
        server->stop();
    });
    inside.join();
    // The device went with the server.
    auto links = run({"ip", "netns", "exec", ns_, "ip", "link", "show", "qdt0"});
    ASSERT_TRUE(links.ok());
    EXPECT_NE(links->exitCode, 0) << links->output;
}

TEST_F(TunRelay, ReachesANetworkRoutedBehindTheTun) {
    behind_ = ns_ + "-b";
    auto added = run({"ip", "netns", "add", behind_});
    ASSERT_TRUE(added.ok() && added->exitCode == 0);
    ASSERT_TRUE(in(ns_, {"ip", "link", "add", "qdv0", "type", "veth", "peer", "name", "qdv1",
                         "netns", behind_}));
    ASSERT_TRUE(in(ns_, {"ip", "addr", "add", "10.9.0.1/24", "dev", "qdv0"}));
    ASSERT_TRUE(in(ns_, {"ip", "link", "set", "qdv0", "up"}));
    ASSERT_TRUE(in(ns_, {"sysctl", "-q", "-w", "net.ipv4.ip_forward=1"}));
    ASSERT_TRUE(in(behind_, {"ip", "addr", "add", "10.9.0.2/24", "dev", "qdv1"}));
    ASSERT_TRUE(in(behind_, {"ip", "link", "set", "qdv1", "up"}));
    ASSERT_TRUE(in(behind_, {"ip", "route", "add", "default", "via", "10.9.0.1"}));
    std::thread inside([&] {
        ASSERT_TRUE(enterNamespace());
        std::unique_ptr<DevServer> server;
        WsClient ws;
        std::string vip;
        ASSERT_NO_FATAL_FAILURE(connect(server, ws, vip));
        ASSERT_TRUE(ws.sendBinary(echoRequest(*parseIpv4Address(vip), 0x0a090002)));
        auto reply = ws.read();
        ASSERT_TRUE(reply) << "the host behind the TUN device did not answer";
        ASSERT_GE(reply->data.size(), 28u);
        EXPECT_EQ(reply->data[20], 0);
        EXPECT_EQ(parseIpv4(reply->data)->source, 0x0a090002u);
        EXPECT_EQ(sum16(reply->data, 20, reply->data.size()), 0);
        server->stop();
    });
    inside.join();
}

}  // namespace
}  // namespace quorlin::devserver::test
