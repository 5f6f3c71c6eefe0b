// The engine's threads against each other: relay loops with concurrent readers of the
// figures, Close racing a disconnect callback that stops the engine, and statistics during
// Stop. Run under ThreadSanitizer too.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "tests/fakes/test_engine.h"
#include "tests/support/ipv4_test_packet.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ws_test_server.h"

namespace quorlin::test {
namespace {

using namespace std::chrono_literals;
using Packet = std::vector<uint8_t>;

// An upper limit for waits that normally end much sooner, generous enough for the slowdown under
// ThreadSanitizer.
constexpr auto kWait = 10s;

// A packet from behind the tunnel (TestEngine's prefix 10.20.0.0/16).
Packet inboundOf(uint8_t seed) {
    return ipv4Packet(1200, "10.20.0.9", "10.8.0.5", seed);
}

// Sends 400 packets each way while a third thread polls the figures, then checks content, order
// and byte totals. It takes the server as an argument so that the plain and the TLS test share it.
void relayBothDirectionsWhileFiguresAreRead(WsTestServer& server) {
    TestEngine env;
    ASSERT_TRUE(env.get().start(env.config(server.httpBase())).ok());
    // The relay can carry traffic only over an upgraded connection, so both senders wait for it.
    ASSERT_EQ(server.waitForUpgrades(1, kWait).size(), 1u);
    constexpr int kPackets = 400;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            auto stats = env.get().currentStats();
            // The counter may lag behind the host but can never pass the 560000 bytes it sends in
            // all.
            EXPECT_LE(stats.txBytes, kPackets * 1400);
        }
    });
    std::thread host([&] {
        for (int i = 0; i < kPackets; ++i)
            env.devices.hostSends(Packet(1400, uint8_t(i)));
    });
    // Pings in between make the reader answer with pongs while the writer sends data.
    for (int i = 0; i < kPackets; ++i) {
        server.sendBinary(inboundOf(uint8_t(i)));
        // Pings go out at 0, 40 and so on up to 360, which makes the ten pongs (400 / 40) expected
        // below.
        if (i % 40 == 0)
            server.sendPing("p" + std::to_string(i));
    }
    host.join();
    auto atServer = server.waitForBinary(kPackets, kWait);
    auto atHost = env.devices.waitForDelivered(kPackets, kWait);
    // Both threads are joined before the first ASSERT that follows, since returning with a
    // joinable std::thread would end the process.
    done.store(true);
    reader.join();
    EXPECT_EQ(server.waitForPongs(kPackets / 40, kWait).size(), size_t(kPackets / 40));
    ASSERT_EQ(atServer.size(), size_t(kPackets));
    ASSERT_EQ(atHost.size(), size_t(kPackets));
    // Arrival order must match sending order. The seed wraps at 256, so packets 0 and 256 are
    // alike, but neighbours always differ.
    for (int i = 0; i < kPackets; ++i) {
        EXPECT_EQ(atServer[i], Packet(1400, uint8_t(i)));
        EXPECT_EQ(atHost[i], inboundOf(uint8_t(i)));
    }
    auto stats = env.get().currentStats();
    EXPECT_EQ(stats.txBytes, kPackets * 1400);
    EXPECT_EQ(stats.rxBytes, kPackets * 1200);
    EXPECT_TRUE(env.get().stop().ok());
    EXPECT_EQ(env.devices.misuses(), 0);
}

TEST(TunnelConcurrency, BothDirectionsAtOnceWhileFiguresAreRead) {
    WsTestServer server;
    relayBothDirectionsWhileFiguresAreRead(server);
}

TEST(TunnelConcurrency, BothDirectionsAtOnceOverTLS) {
    TestCertificate certificate = TestCertificate::make();
    TempDir store;
    store.write("trusted.pem", certificate.certificatePem);
    // OpenSSL reads this variable when it loads its default trust store, so the test's certificate
    // must be in place before the engine connects.
    setenv("SSL_CERT_FILE", store.file("trusted.pem").c_str(), 1);
    {
        // The inner block ends the server, and the helper its engine, before unsetenv changes the
        // environment again.
        WsTestServer server(WsTestServer::Mode::Accept, certificate.certificatePem,
                            certificate.keyPem);
        relayBothDirectionsWhileFiguresAreRead(server);
    }
    unsetenv("SSL_CERT_FILE");
}

TEST(TunnelConcurrency, CloseRacingADisconnectCallbackThatStops) {
    for (int round = 0; round < 10; ++round) {
        WsTestServer server;
        TestEngine env;
        // Declared after env and so destroyed before it, while the callback writes to it. The
        // engine therefore has to be torn down explicitly before the scope ends.
        std::atomic<int> calls{0};
        tunnel::Engine& engine = env.get();
        tunnel::Config cfg = env.config(server.httpBase());
        // Stopping the engine from its own callback must neither deadlock nor clash with the
        // stop() on the other thread.
        cfg.onDisconnect = [&](const Error&) {
            calls.fetch_add(1);
            (void)engine.stop();
        };
        ASSERT_TRUE(engine.start(cfg).ok());
        ASSERT_EQ(server.waitForUpgrades(1, kWait).size(), 1u);
        server.reset();
        // Even rounds wait 0, 2, 4, 6 or 8 ms and odd rounds not at all, so the stop meets the
        // connection loss at different stages.
        if (round % 2 == 0)
            std::this_thread::sleep_for(1ms * round);
        std::thread stopper([&] { EXPECT_TRUE(engine.stop().ok()); });
        stopper.join();
        env.engine.reset();  // waits for any callback still running
        // Zero is allowed: stop() may win the race before the loss has been reported.
        EXPECT_LE(calls.load(), 2);
        EXPECT_EQ(env.devices.startedDevices(), 0);
        EXPECT_EQ(env.devices.openDevices(), 0);
        EXPECT_EQ(env.devices.misuses(), 0);
    }
}

// A stalled write ends the channel on the writer's thread while the reader, the keep-alive
// loop and a callback that stops the engine all react to it.
TEST(TunnelConcurrency, StalledGatewayReportedWhileTheCallbackStops) {
    WsTestServer server;
    TestEngine env;
    // Set before start so that the stall is noticed within the test's time.
    env.timing.writeStallLimit = 200ms;
    std::atomic<int> calls{0};
    tunnel::Engine& engine = env.get();
    tunnel::Config cfg = env.config(server.httpBase());
    cfg.onDisconnect = [&](const Error&) {
        calls.fetch_add(1);
        (void)engine.stop();
    };
    ASSERT_TRUE(engine.start(cfg).ok());
    ASSERT_EQ(server.waitForUpgrades(1, kWait).size(), 1u);
    // With nobody reading, the socket buffers fill up and the engine's next write blocks until the
    // stall limit.
    server.stopReading();
    // Large packets fill the buffers quickly. The flood goes on until the callback has run and
    // gives up after 20 s.
    EXPECT_TRUE(env.devices.floodUntil(
        Packet(60000, 7), [&] { return calls.load() > 0; }, 20s));
    env.engine.reset();  // waits for any callback still running
    // Nothing but the callback stops the engine here, so unlike in the race above, at least one
    // call is required.
    EXPECT_GE(calls.load(), 1);
    EXPECT_LE(calls.load(), 2);
    EXPECT_EQ(env.devices.startedDevices(), 0);
    EXPECT_EQ(env.devices.openDevices(), 0);
    EXPECT_EQ(env.devices.misuses(), 0);
}

TEST(TunnelConcurrency, FiguresDuringStopAndRestart) {
    WsTestServer server;
    TestEngine env;
    tunnel::Engine& engine = env.get();
    std::atomic<bool> done{false};
    std::thread poller([&] {
        while (!done.load()) {
            auto stats = engine.currentStats();
            // The rate text must be present in every state, including the gaps where the engine is
            // stopped.
            EXPECT_FALSE(stats.rxRate.empty());
        }
    });
    for (int round = 0; round < 10; ++round) {
        ASSERT_TRUE(engine.start(env.config(server.httpBase())).ok());
        // Stop follows at once, so this packet may or may not be relayed; it only puts the writer
        // to work during the stop.
        env.devices.hostSends(Packet(100, 1));
        EXPECT_TRUE(engine.stop().ok());
    }
    done.store(true);
    poller.join();
    EXPECT_EQ(env.devices.startedDevices(), 0);
    EXPECT_EQ(env.devices.misuses(), 0);
}

}  // namespace
}  // namespace quorlin::test
