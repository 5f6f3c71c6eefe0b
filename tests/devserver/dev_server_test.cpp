/*
 * Starts and stops development servers beside the one that the fixture already runs. The first two
 * tests make a start fail, through a taken port and through a malformed address, and read the
 * error text. The last stops the fixture's server under an open WebSocket, then starts a new one
 * on the same port.
 */
#include "tests/devserver/server_fixture.h"

namespace quorlin::devserver::test {
namespace {

using Lifecycle = ServerFixture;

TEST_F(Lifecycle, ASecondServerOnAPortInUseFailsWithAClearMessage) {
    DevServerOptions options;
    options.port = port();
    options.verbosity = Verbosity::quiet;
    auto second = DevServer::start(std::move(options));
    ASSERT_FALSE(second.ok());
    const std::string& message = second.error().message;
    EXPECT_NE(message.find("cannot listen on 127.0.0.1:" + std::to_string(port())),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("in use"), std::string::npos) << message;
    EXPECT_EQ(get(port(), "/api/v1/client/gateways").status, 200) << "the first is unharmed";
}

TEST_F(Lifecycle, RefusesAListenAddressThatIsNoAddress) {
    DevServerOptions options;
    options.address = "localhost-ish";
    // Port 0 lets the system pick a free port, so a taken port cannot be the cause of the refusal.
    options.port = 0;
    auto bad = DevServer::start(std::move(options));
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.error().message.find("not an IP address"), std::string::npos);
}

TEST_F(Lifecycle, StopEndsOpenConnectionsAndFreesThePort) {
    uint16_t p = port();
    auto s = signIn("uuid-stop");
    WsClient channel;
    ASSERT_TRUE(channel.connect(
        p, "/api/v1/client/tunnel-ws?vip=" + s.vip + "&uuid=uuid-stop&token=" + s.token));
    ASSERT_EQ(admin("heartbeats/stop").status, 200);
    server_->stop();
    server_->stop();  // a second stop is harmless
    EXPECT_TRUE(channel.waitForEnd()) << "the data channel was closed";
    EXPECT_FALSE(get(p, "/api/v1/client/gateways").answered);
    DevServerOptions again;
    // Asking for the very same port is the proof that the listener was released; port 0 would
    // succeed either way.
    again.port = p;
    again.verbosity = Verbosity::quiet;
    auto restarted = DevServer::start(std::move(again));
    EXPECT_TRUE(restarted.ok()) << restarted.error().message;
}

}  // namespace
}  // namespace quorlin::devserver::test
