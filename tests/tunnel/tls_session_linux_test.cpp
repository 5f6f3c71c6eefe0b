// The data channel over TLS ("https://" control server): the default certificate checks, and
// the relay through a trusted connection.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "tests/fakes/test_engine.h"
#include "tests/support/ipv4_test_packet.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ws_test_server.h"

namespace quorlin::test {
namespace {

using namespace std::chrono_literals;
using Packet = std::vector<uint8_t>;

constexpr auto kWait = 5s;

class TlsChannel : public ::testing::Test {
  protected:
    // The order of the members matters: they are initialised as declared, and the server's
    // initialiser reads the certificate and key made here.
    TestCertificate certificate = TestCertificate::make();
    WsTestServer server{WsTestServer::Mode::Accept, certificate.certificatePem, certificate.keyPem};
    TestEngine env;
};

TEST_F(TlsChannel, UntrustedCertificateIsRefused) {
    auto started = env.get().start(env.config(server.httpBase()));
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().message,
              "start-failed: data-channel-failed: certificate");
    // start() has already returned, so a zero wait is enough to collect any upgrade request; an
    // empty list means the client gave up at the certificate, before any HTTP request.
    EXPECT_TRUE(server.waitForUpgrades(1, 0ms).empty()) << "nothing was sent to the server";
    EXPECT_EQ(env.devices.openDevices(), 0);
}

// The system trust store is the only one consulted; OpenSSL lets a test name its file.
class TrustedTlsChannel : public TlsChannel {
  protected:
    // Runs after the fixture's members exist, so the certificate is ready, and before the body
    // calls start(), which must find the variable already set. It makes the server's own
    // certificate a trusted root.
    void SetUp() override {
        store.write("trusted.pem", certificate.certificatePem);
        setenv("SSL_CERT_FILE", store.file("trusted.pem").c_str(), 1);
    }
    // The environment belongs to the whole process, so a variable left set would reach later tests
    // and name a file in a folder that is gone.
    void TearDown() override { unsetenv("SSL_CERT_FILE"); }
    TempDir store;
};

TEST_F(TrustedTlsChannel, RelaysBothWaysWithPings) {
    auto started = env.get().start(env.config(server.httpBase()));
    ASSERT_TRUE(started.ok()) << started.error().message;
    std::vector<Packet> out;
    for (int i = 0; i < 50; ++i) {
        // Length and fill both depend on i (1000 bytes of 0 up to 1049 bytes of 49), so a lost,
        // merged or reordered packet shows in the comparison.
        out.push_back(Packet(1000 + i, uint8_t(i)));
        env.devices.hostSends(out.back());
        server.sendBinary(ipv4Packet(1500, "10.20.0.9", "10.8.0.5", uint8_t(i)));
    }
    EXPECT_EQ(server.waitForBinary(out.size(), kWait), out);
    auto delivered = env.devices.waitForDelivered(50, kWait);
    // An ASSERT, because the next check indexes element 49.
    ASSERT_EQ(delivered.size(), 50u);
    EXPECT_EQ(delivered[49], ipv4Packet(1500, "10.20.0.9", "10.8.0.5", 49));
    EXPECT_GE(server.waitForPings(1, kWait).size(), 1u);
    ASSERT_TRUE(env.get().stop().ok());
    // A stop that was asked for is not reported as a disconnect.
    EXPECT_TRUE(env.disconnects.messages().empty());
}

// TLS writes are bounded like plain ones: a gateway that stops reading is a lost link.
TEST_F(TrustedTlsChannel, GatewayThatStopsReadingIsALostLink) {
    ASSERT_TRUE(env.get().start(env.config(server.httpBase())).ok());
    // The server stops reading only after the upgrade, so that the stall hits an established
    // channel and not the handshake.
    ASSERT_EQ(server.waitForUpgrades(1, kWait).size(), 1u);
    server.stopReading();
    // Large packets fill the socket buffers until a write stalls. The flood is given up after 20
    // s, so a write that never times out fails the test instead of hanging it.
    bool reported = env.devices.floodUntil(
        Packet(60000, 1), [&] { return !env.disconnects.messages().empty(); }, 20s);
    ASSERT_TRUE(reported) << "a write to a gateway that stopped reading never ended";
    // Asks for two messages and then counts those with the timeout text, so a second report of the
    // same loss would fail the test.
    auto reports = env.disconnects.waitFor(2, kWait);
    EXPECT_EQ(
        std::count(reports.begin(), reports.end(), "data-channel-closed: write: i/o timeout"), 1)
        << ::testing::PrintToString(reports);
    ASSERT_TRUE(env.get().stop().ok());
}

}  // namespace
}  // namespace quorlin::test
