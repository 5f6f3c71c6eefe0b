// Gateway latency probes: their pace, and real connects to loopback listeners.

#include "app/gateway_probe.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <thread>

#include "tests/fakes/manual_clock.h"

namespace quorlin {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Answers every connect with a fixed figure and counts the calls per target.
class CountingConnector final : public TcpConnector {
  public:
    Result<std::chrono::microseconds> connect(const std::string& host, int port,
                                              std::chrono::milliseconds limit) override {
        std::lock_guard lock(mu_);
        ++calls_[host + ":" + std::to_string(port)];
        lastLimit_ = limit;
        // One reserved host name fails, so a failed probe can be tested without a network.
        if (host == "unreachable")
            return Error(ErrorKind::Refused, "connect: refused");
        return std::chrono::microseconds(7000);
    }
    int calls(const std::string& key) {
        std::lock_guard lock(mu_);
        // Looking up a target that was never dialled adds an entry with the value 0, so the answer
        // is 0 rather than an error.
        return calls_[key];
    }
    std::chrono::milliseconds lastLimit() {
        std::lock_guard lock(mu_);
        return lastLimit_;
    }

  private:
    std::mutex mu_;
    std::map<std::string, int> calls_;     // guarded by mu_
    std::chrono::milliseconds lastLimit_;  // guarded by mu_
};

// Steps the clock to either side of the 30 s boundary. waitForProbes() comes before each count
// because refresh() only starts the work.
TEST(GatewayProbe, ProbesEachGatewayAtMostOncePerInterval) {
    CountingConnector connector;
    test::ManualClock clock;
    GatewayProbe probe(connector, clock);
    const ProbeTarget a{"10.1.0.1", 443}, b{"10.1.0.2", 443};

    probe.refresh({a});
    // Asks for a again at the same instant, possibly while its first probe is still running; only
    // b may be dialled by this call.
    probe.refresh({a, b});
    probe.waitForProbes();
    EXPECT_EQ(connector.calls("10.1.0.1:443"), 1);
    EXPECT_EQ(connector.calls("10.1.0.2:443"), 1);
    EXPECT_EQ(connector.lastLimit(), 2000ms);

    clock.advance(29999ms);
    probe.refresh({a, b});
    probe.waitForProbes();
    EXPECT_EQ(connector.calls("10.1.0.1:443"), 1) << "still within 30 s";

    // 29999 + 1 = 30000 ms: the interval is over at exactly 30 s, not just after it.
    clock.advance(1ms);
    // Naming a target twice in one call must still give a single probe, so a's count goes from 1
    // to 2, not 3.
    probe.refresh({a, a});
    probe.waitForProbes();
    EXPECT_EQ(connector.calls("10.1.0.1:443"), 2);
    EXPECT_EQ(connector.calls("10.1.0.2:443"), 1) << "b's 30 s began with its own probe";
    EXPECT_EQ(probe.figure(a).latency, std::chrono::microseconds(7000));
}

// A figure has three states: not probed yet, probed with a latency, and probed without one because
// the connect failed. Callers need the probed flag to tell the first from the last.
TEST(GatewayProbe, FiguresBeforeAfterAndWithoutAProbe) {
    CountingConnector connector;
    test::ManualClock clock;
    GatewayProbe probe(connector, clock);
    const ProbeTarget up{"10.1.0.1", 443}, down{"unreachable", 443};
    EXPECT_FALSE(probe.figure(up).probed);

    // The last three targets are invalid: an empty host, port 0, and port 70000, which is above
    // the highest port, 65535.
    probe.refresh({up, down, {"", 443}, {"10.1.0.3", 0}, {"10.1.0.4", 70000}});
    probe.waitForProbes();
    EXPECT_TRUE(probe.figure(up).probed);
    EXPECT_TRUE(probe.figure(up).latency.has_value());
    EXPECT_TRUE(probe.figure(down).probed);
    EXPECT_FALSE(probe.figure(down).latency.has_value());
    EXPECT_EQ(
        connector.calls(":443") + connector.calls("10.1.0.3:0") + connector.calls("10.1.0.4:70000"),
        0)
        << "targets without a host or a valid port are never dialled";
}

TEST(GatewayProbe, RefreshReturnsWhileAProbeIsStillConnecting) {
    // A connector that holds each connect until the test lets it go.
    class HeldConnector final : public TcpConnector {
      public:
        Result<std::chrono::microseconds> connect(const std::string&, int,
                                                  std::chrono::milliseconds) override {
            std::unique_lock lock(mu);
            // The predicate makes a release that came before the wait count too, and the 5 s bound
            // keeps a failing test from hanging.
            released.wait_for(lock, 5s, [&] { return release; });
            return std::chrono::microseconds(1000);
        }
        std::mutex mu;
        std::condition_variable released;
        bool release = false;  // guarded by mu
    } connector;
    test::ManualClock clock;
    GatewayProbe probe(connector, clock);
    // The connect is held until the release below, so a refresh that dialled on the calling thread
    // would take about 5 s and miss the 1 s bound.
    auto before = std::chrono::steady_clock::now();
    probe.refresh({{"10.1.0.1", 443}});
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    EXPECT_FALSE(probe.figure({"10.1.0.1", 443}).probed);
    {
        // The flag is set under the mutex that connect() holds while checking it, so the wake-up
        // cannot fall between the check and the wait.
        std::lock_guard lock(connector.mu);
        connector.release = true;
    }
    connector.released.notify_all();
    probe.waitForProbes();
    EXPECT_TRUE(probe.figure({"10.1.0.1", 443}).probed);
}

// A port on 127.0.0.1 that nothing listens on: bound once, then closed again.
int closedLoopbackPort() {
    asio::io_context context;
    // Port 0 lets the system pick a free port, which has to be read back before the acceptor is
    // closed.
    tcp::acceptor acceptor(context, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    int port = acceptor.local_endpoint().port();
    acceptor.close();
    return port;
}

// The listener never calls accept; the kernel completes the handshake from the listen queue, and
// that is all a latency measurement needs.
TEST(SystemTcpConnector, MeasuresAListenerAndFailsOnAClosedPort) {
    asio::io_context context;
    tcp::acceptor listener(context, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    const int open = listener.local_endpoint().port();
    // Picked while the listener still holds its own port, so the two ports differ.
    const int closed = closedLoopbackPort();

    test::ManualClock clock;
    GatewayProbe probe(systemTcpConnector(), clock);
    probe.refresh({{"127.0.0.1", open}, {"127.0.0.1", closed}});
    probe.waitForProbes();

    auto reached = probe.figure({"127.0.0.1", open});
    ASSERT_TRUE(reached.latency.has_value());
    EXPECT_LT(*reached.latency, 1s);
    auto refused = probe.figure({"127.0.0.1", closed});
    EXPECT_TRUE(refused.probed);
    EXPECT_FALSE(refused.latency.has_value());

    // The figure only shows that the latency is missing, so the connector is called directly to
    // check the reason for the failure.
    auto direct = systemTcpConnector().connect("127.0.0.1", closed, 2000ms);
    ASSERT_FALSE(direct.ok());
    EXPECT_TRUE(direct.error().is(ErrorKind::Refused)) << direct.error().message;
}

TEST(SystemTcpConnector, GivesUpAtTheLimitWhenTheListenerTakesNoMore) {
    // A listener that never accepts: once its queue is full, Linux leaves further handshakes
    // unanswered, as a gateway behind a dropping firewall does.
    asio::io_context context;
    tcp::acceptor listener(context);
    tcp::endpoint at(asio::ip::address_v4::loopback(), 0);
    // Opened step by step because the acceptor constructor that takes an endpoint would listen
    // with its default queue length; listen(0) asks for the shortest one.
    listener.open(at.protocol());
    listener.bind(at);
    listener.listen(0);
    const int port = listener.local_endpoint().port();
    int queued = 0;
    // Each successful connect takes a place in the queue, as nothing accepts it. The first failure
    // ends the loop, and the cap of 8 stops it if the queue never fills.
    while (queued < 8 && systemTcpConnector().connect("127.0.0.1", port, 300ms).ok())
        ++queued;
    ASSERT_LT(queued, 8) << "the queue never filled";

    auto before = std::chrono::steady_clock::now();
    auto took = systemTcpConnector().connect("127.0.0.1", port, 400ms);
    auto waited = std::chrono::steady_clock::now() - before;
    ASSERT_FALSE(took.ok());
    EXPECT_TRUE(took.error().is(ErrorKind::TimedOut)) << took.error().message;
    // The lower bound allows 10 ms of timer slack under the 400 ms limit; the upper one is loose
    // for a busy machine.
    EXPECT_GE(waited, 390ms);
    EXPECT_LT(waited, 1500ms);
}

}  // namespace
}  // namespace quorlin
