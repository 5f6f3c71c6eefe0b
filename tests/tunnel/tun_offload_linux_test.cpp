// The Linux TUN driver's offloads against the real kernel, inside a network namespace of the
// test's own: the host's TCP leaves the device as packets no larger than the MTU with correct
// checksums, segments written to it reach the host's socket, and a kernel that refuses the
// offloads gets the plain device with the same packets.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "tests/support/net_namespace.h"
#include "tests/support/tcp_test_segment.h"
#include "tunnel/tun_driver.h"

namespace quorlin::tunnel {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::get16;
using test::get32;

constexpr const char* kDevice = "qoff0";
constexpr uint32_t kHost = 0x0a630001;  // 10.99.0.1, the device's own address
constexpr uint32_t kPeer = 0x0a630002;  // 10.99.0.2, reached through the device
constexpr uint16_t kPeerPort = 7000;
constexpr size_t kMtu = 1420;
constexpr uint16_t kMss = 1368;

bool runs(const std::vector<std::string>& argv) {
    auto outcome = systemProcessRunner().run(argv, true);
    return outcome && outcome->exitCode == 0;
}

// Whether the device carries virtio-net headers, as iproute2 reports it (sysfs shows the
// test's namespace only once remounted).
bool hasVirtioHeaders() {
    auto outcome = systemProcessRunner().run({"ip", "-d", "link", "show", kDevice}, true);
    return outcome && outcome->output.find("vnet_hdr on") != std::string::npos;
}

struct Session {
    PacketDevice& device;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kMaxPacketBytes);

    // The next packet leaving the host that `wanted` accepts, within 5 s.
    std::optional<Bytes> next(const std::function<bool(const Bytes&)>& wanted) {
        auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            size_t size = device.readPacket(buffer);
            if (size == 0) {
                device.waitReadable(50ms);
                continue;
            }
            Bytes copy(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size));
            if (wanted(copy))
                return copy;
        }
        return std::nullopt;
    }

    void send(const std::vector<Bytes>& packets) {
        for (const Bytes& p : packets)
            EXPECT_TRUE(device.writePacket(p));
        device.flushWrites();
    }
};

bool tcpToPeer(const Bytes& p) {
    return p.size() >= 40 && (p[0] >> 4) == 4 && p[9] == IPPROTO_TCP && get32(p, 16) == kPeer;
}

size_t tcpHeaderAt(const Bytes& p) {
    return test::ipHeaderBytes(p);
}

Bytes peerSegment(uint16_t hostPort, uint32_t seq, uint32_t ack, uint8_t flags, const uint8_t* data,
                  size_t size, Bytes options = {}) {
    return test::tcpSegment({.sourcePort = kPeerPort,
                             .seq = seq,
                             .payload = size,
                             .flags = flags,
                             .ack = ack,
                             .options = std::move(options),
                             .source = kPeer,
                             .destination = kHost,
                             .destinationPort = hostPort,
                             .window = 65535,
                             .data = data});
}

// A TCP connection from a host socket to the peer, whose side this test plays by hand.
void exchangeTcp(Session& device) {
    int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(sock, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(kPeerPort);
    peer.sin_addr.s_addr = htonl(kPeer);
    (void)::connect(sock, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
    auto syn = device.next(
        [](const Bytes& p) { return tcpToPeer(p) && (p[tcpHeaderAt(p) + 13] & test::kSyn) != 0; });
    ASSERT_TRUE(syn);
    size_t t = tcpHeaderAt(*syn);
    uint16_t hostPort = get16(*syn, t);
    uint32_t hostSeq = get32(*syn, t + 4) + 1;
    uint32_t peerSeq = 5000;
    device.send({peerSegment(hostPort, peerSeq, hostSeq, test::kSyn | test::kAck, nullptr, 0,
                             {2, 4, kMss >> 8, kMss & 0xff})});
    ++peerSeq;
    pollfd connected{sock, POLLOUT, 0};
    ASSERT_EQ(::poll(&connected, 1, 5000), 1) << "handshake";

    // Host to peer: more than one initial window's worth, in one write.
    Bytes sent(10 * kMss);
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<uint8_t>(i * 7 + i / 251);
    ASSERT_EQ(::send(sock, sent.data(), sent.size(), 0), static_cast<ssize_t>(sent.size()));
    Bytes received;
    while (received.size() < sent.size()) {
        auto data = device.next([](const Bytes& p) {
            return tcpToPeer(p) && p.size() > tcpHeaderAt(p) + (p[tcpHeaderAt(p) + 12] >> 4) * 4;
        });
        ASSERT_TRUE(data) << "after " << received.size() << " bytes";
        const Bytes& p = *data;
        EXPECT_LE(p.size(), kMtu);
        EXPECT_EQ(get16(p, 2), p.size());
        EXPECT_TRUE(test::ipChecksumHolds(p));
        EXPECT_TRUE(test::tcpChecksumHolds(p));
        ASSERT_EQ(get32(p, tcpHeaderAt(p) + 4), hostSeq + received.size()) << "in sequence";
        auto part = test::tcpPayloadOf(p);
        received.insert(received.end(), part.begin(), part.end());
    }
    EXPECT_EQ(received, sent);

    // Peer to host: consecutive segments sent in one go, the last pushed.
    uint32_t acked = hostSeq + static_cast<uint32_t>(sent.size());
    std::vector<Bytes> segments;
    Bytes answer(4 * 1000);
    for (size_t i = 0; i < answer.size(); ++i)
        answer[i] = static_cast<uint8_t>(i * 13 + 5);
    for (size_t i = 0; i < 4; ++i) {
        segments.push_back(peerSegment(hostPort, peerSeq + static_cast<uint32_t>(i * 1000), acked,
                                       i == 3 ? test::kAck | test::kPsh : test::kAck,
                                       answer.data() + i * 1000, 1000));
    }
    device.send(segments);
    Bytes got(answer.size());
    size_t have = 0;
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (have < got.size() && std::chrono::steady_clock::now() < deadline) {
        pollfd readable{sock, POLLIN, 0};
        if (::poll(&readable, 1, 100) == 1) {
            ssize_t n = ::recv(sock, got.data() + have, got.size() - have, 0);
            ASSERT_GT(n, 0);
            have += static_cast<size_t>(n);
        }
    }
    EXPECT_EQ(got, answer);
    ::close(sock);
}

TEST(TunOffload, TcpCrossesTheDeviceWithOrWithoutOffloads) {
    if (!test::NetNamespace::available())
        GTEST_SKIP() << "needs root and /dev/net/tun";
    struct Case {
        const char* what;
        unsigned offloads;
        bool headers;
    };
    const Case cases[] = {
        {"offloads", kTunTcpOffloads, true},
        {"offloads refused", 1u << 30, false},  // a flag no kernel knows: TUNSETOFFLOAD fails
        {"no offloads", kTunNoOffloads, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(test::NetNamespace::run([&] {
            auto opener = makeTunDeviceOpener(c.offloads);
            auto device = opener->create(kDevice);
            ASSERT_TRUE(device.ok()) << device.error().message;
            EXPECT_EQ(hasVirtioHeaders(), c.headers);
            ASSERT_TRUE(runs({"ip", "addr", "add", "10.99.0.1/24", "dev", kDevice}));
            ASSERT_TRUE(runs({"ip", "link", "set", kDevice, "mtu", "1420", "up"}));
            ASSERT_TRUE((*device)->start().ok());
            Session session{**device};
            exchangeTcp(session);
            (*device)->stop();
        }));
    }
}

}  // namespace
}  // namespace quorlin::tunnel
