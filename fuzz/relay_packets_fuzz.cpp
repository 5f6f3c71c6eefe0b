// Runs packets through a real tunnel: the engine over the fake adapter driver, its data
// channel to a WebSocket gateway on loopback. The input is a list of packets, each a 2-byte
// big-endian length and its bytes. Each packet goes both ways: from the gateway into the
// adapter and from the adapter to the gateway. A closing packet that every relay passes (from
// inside the tunnel's prefix to its address) ends each direction, so the target knows when
// everything before it has been handled, delivered or dropped.

#include <algorithm>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tests/fakes/test_engine.h"
#include "tests/support/ws_test_server.h"
#include "tunnel/inbound_sources.h"
#include "tunnel/lan_avoidance.h"

using namespace quorlin;

namespace {

using Packet = std::vector<uint8_t>;

constexpr auto kWait = std::chrono::seconds(8);  // generous: the machine may be busy
constexpr size_t kMaxPackets = 64;

std::vector<Packet> packetsOf(const uint8_t* data, size_t size) {
    std::vector<Packet> packets;
    size_t at = 0;
    while (at + 2 <= size && packets.size() < kMaxPackets) {
        size_t length = std::min<size_t>((size_t{data[at]} << 8) | data[at + 1], size - at - 2);
        packets.emplace_back(data + at + 2, data + at + 2 + length);
        at += 2 + length;
    }
    return packets;
}

// A minimal IPv4 header from 10.20.0.1 (inside the test tunnel's route) to 10.8.0.5 (its
// address): what a gateway legitimately sends.
Packet closingPacket() {
    return {0x45, 0, 0, 20, 0, 0, 0, 0, 64, 17, 0, 0, 10, 20, 0, 1, 10, 8, 0, 5};
}

// Whether the relay writes a packet from the gateway into the adapter: only IPv4 packets for
// the tunnel from its own networks (or ICMP errors about its own packets). The check is also
// held to its own word on every input: what it delivers is an IPv4 header that fits the bytes,
// addressed to the tunnel's address, its broadcast or a multicast group.
bool relayWritesToAdapter(const Packet& packet, const tunnel::InboundFilter& filter,
                          const tunnel::Config& cfg) {
    auto verdict = filter.check(packet.data(), packet.size());
    if (verdict != tunnel::InboundVerdict::Deliver)
        return false;
    fuzz::require(packet.size() >= 20 && (packet[0] >> 4) == 4 &&
                      size_t{packet[0] & 0x0fu} * 4 <= packet.size(),
                  "a delivered packet holds a whole IPv4 header");
    uint32_t destination = tunnel::packetDestination(packet.data());
    uint32_t address = *tunnel::parseIPv4(tunnel::addressOf(cfg));
    uint32_t mask = *tunnel::parseIPv4(tunnel::subnetMaskOf(cfg));
    fuzz::require(
        destination == address || destination == (address | ~mask) || (destination >> 28) == 0xE,
        "a delivered packet is addressed to the tunnel");
    fuzz::require(filter.sources().contains(tunnel::packetSource(packet.data())) || packet[9] == 1,
                  "a delivered packet comes from an allowed source, or is ICMP");
    return true;
}

std::vector<Packet> expectedAtAdapter(const std::vector<Packet>& sent, const tunnel::Config& cfg) {
    const tunnel::InboundFilter filter = tunnel::inboundFilterFor(cfg);
    std::vector<Packet> expected;
    for (const Packet& packet : sent) {
        if (relayWritesToAdapter(packet, filter, cfg))
            expected.push_back(packet);
    }
    return expected;
}

void gatewayToAdapter(test::WsTestServer& gateway, test::FakePacketDevices& adapter,
                      const std::vector<Packet>& packets, const tunnel::Config& cfg) {
    for (const Packet& packet : packets)
        gateway.sendBinary(packet);
    std::vector<Packet> expected = expectedAtAdapter(packets, cfg);
    auto delivered = adapter.waitForDelivered(expected.size(), kWait);
    fuzz::require(delivered == expected, "the adapter gets the gateway's packets, in order");
}

void adapterToGateway(test::WsTestServer& gateway, test::FakePacketDevices& adapter,
                      const std::vector<Packet>& packets) {
    // An adapter never yields an empty packet.
    std::vector<Packet> expected;
    for (const Packet& packet : packets) {
        if (!packet.empty()) {
            adapter.hostSends(packet);
            expected.push_back(packet);
        }
    }
    auto received = gateway.waitForBinary(expected.size(), kWait);
    fuzz::require(received == expected, "the gateway gets the adapter's packets, in order");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::dropLogLines();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<Packet> packets = packetsOf(data, size);
    packets.push_back(closingPacket());

    test::WsTestServer gateway;
    test::TestEngine env;
    // Limits far above what a healthy run needs: a busy machine is not a finding.
    env.timing.handshakeLimit = std::chrono::seconds(20);
    env.timing.pingInterval = std::chrono::seconds(1);
    env.timing.pingWriteDeadline = std::chrono::seconds(10);
    tunnel::Config cfg = env.config(gateway.httpBase());
    auto started = env.get().start(cfg);
    fuzz::require(started.ok(), "the tunnel starts");
    fuzz::require(gateway.waitForUpgrades(1, kWait).size() == 1, "the data channel opens");

    gatewayToAdapter(gateway, env.devices, packets, cfg);
    adapterToGateway(gateway, env.devices, packets);
    fuzz::require(env.disconnects.messages().empty(), "no packet breaks the link");
    (void)(*started)->close();
    return 0;
}
