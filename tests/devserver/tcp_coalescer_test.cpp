/*
 * Feeds hand-built IPv4 TCP packets to the coalescer and inspects the writes it produces, each a
 * virtio-net header followed by a packet. A group of consecutive segments of one flow becomes one
 * large packet whose header tells the host how to split it again; a packet that cannot be merged
 * must come out byte for byte the same behind an all-zero header. The helpers build the segments,
 * copy out the writes and cut out payloads, so the tests can compare bytes before and after.
 */
#include <gtest/gtest.h>

#include "devserver/tcp_coalescer.h"
#include "tests/devserver/packet_bytes.h"

namespace quorlin::devserver {
namespace {

using test::put16;
using test::put32;

constexpr uint8_t kAck = 0x10;
constexpr uint8_t kPsh = 0x08;

// The defaults describe a segment that covers sequence numbers 1000 to 1999, so a second one with
// seq 2000 follows it directly. Tests override single fields to break one merging condition at a
// time.
struct Seg {
    uint16_t sourcePort = 40000;
    uint32_t seq = 1000;
    size_t payload = 1000;
    uint8_t flags = kAck;
    uint8_t ttl = 64;
    uint32_t ack = 77;
    std::vector<uint8_t> options{1, 1, 8, 10, 0, 0, 0, 5, 0, 0, 0, 9};  // NOP NOP timestamps
    uint8_t fill = 0;  // payload bytes are fill, fill+1, ...
};

uint16_t read16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// Lays out a 20-byte IP header, then the TCP header with its options, then the payload. The fixed
// offsets for the TCP fields rely on the IP header having no options. The TCP checksum at bytes 36
// and 37 stays zero.
Packet segment(const Seg& s) {
    size_t tcp = 20 + s.options.size();
    Packet p(20 + tcp + s.payload);
    p[0] = 0x45;
    put16(p, 2, static_cast<uint16_t>(p.size()));
    p[6] = 0x40;  // don't fragment
    p[8] = s.ttl;
    p[9] = 6;
    put32(p, 12, 0x0a08000a);  // 10.8.0.10
    put32(p, 16, 0x0a080001);  // 10.8.0.1
    // Must come after the other IP header fields are written, while the checksum field itself is
    // still zero.
    put16(p, 10, internetChecksum({p.data(), 20}));
    put16(p, 20, s.sourcePort);
    put16(p, 22, 5201);
    put32(p, 24, s.seq);
    put32(p, 28, s.ack);
    // The header length is stored in 4-byte words in the upper half of the byte: the default 20 +
    // 12 = 32 bytes give 8, stored as 0x80.
    p[32] = static_cast<uint8_t>((tcp / 4) << 4);
    p[33] = s.flags;
    put16(p, 34, 502);
    std::copy(s.options.begin(), s.options.end(), p.begin() + 40);
    for (size_t i = 0; i < s.payload; ++i)
        p[20 + tcp + i] = static_cast<uint8_t>(s.fill + i);
    return p;
}

struct Out {
    std::vector<uint8_t> header;  // the virtio-net header
    Packet packet;
};

// Copies each write out of the coalescer's buffer, so results stay usable after the same coalescer
// prepares another batch.
std::vector<Out> prepare(TcpCoalescer& c, const std::vector<Packet>& packets) {
    c.prepare(packets);
    std::vector<Out> out;
    for (const auto& w : c.writes()) {
        const uint8_t* at = c.bytes() + w.offset;
        EXPECT_GE(w.size, kVirtioNetHeaderBytes);
        out.push_back(
            {{at, at + kVirtioNetHeaderBytes}, {at + kVirtioNetHeaderBytes, at + w.size}});
    }
    return out;
}

std::vector<uint8_t> payloadOf(const Packet& p) {
    // Reads the TCP header length back from the packet; with the default options the payload
    // starts at 20 + 8 * 4 = 52.
    size_t headers = 20 + (p[32] >> 4) * 4;
    return {p.begin() + headers, p.end()};
}

TEST(TcpCoalescer, MergesAFlowIntoOneSegmentForTheHostToSplit) {
    std::vector<Packet> in;
    std::vector<uint8_t> expected;
    for (int i = 0; i < 3; ++i) {
        // Sequence numbers 1000, 2000 and 3000 are contiguous, and the push flag sits on the last
        // segment, where it does not cut the group short. The different fill values would expose
        // payloads joined in the wrong order.
        Seg s{.seq = 1000u + 1000u * i,
              .flags = i == 2 ? uint8_t(kAck | kPsh) : kAck,
              .fill = uint8_t(i * 50)};
        in.push_back(segment(s));
        auto part = payloadOf(in.back());
        expected.insert(expected.end(), part.begin(), part.end());
    }
    TcpCoalescer c;
    auto out = prepare(c, in);
    ASSERT_EQ(out.size(), 1u);
    const auto& h = out[0].header;
    EXPECT_EQ(h[0], 1) << "the host completes the TCP checksum";
    EXPECT_EQ(h[1], 1) << "TCP over IPv4 segmentation";
    // The 16-bit fields of this header are little-endian, unlike those in the packet.
    EXPECT_EQ(h[2] | (h[3] << 8), 52) << "IP and TCP header bytes";
    EXPECT_EQ(h[4] | (h[5] << 8), 1000) << "segment size";
    // Start 20 plus offset 16 puts the checksum at byte 36 of the packet, the place read further
    // down.
    EXPECT_EQ(h[6] | (h[7] << 8), 20) << "checksum start";
    EXPECT_EQ(h[8] | (h[9] << 8), 16) << "checksum offset";

    const Packet& p = out[0].packet;
    ASSERT_EQ(p.size(), 52u + 3000u);
    EXPECT_EQ(read16(&p[2]), p.size()) << "IP total length";
    // Summing a header together with its own correct checksum gives zero.
    EXPECT_EQ(internetChecksum({p.data(), 20}), 0) << "IP header checksum";
    EXPECT_EQ(p[33], kAck | kPsh) << "the last segment's push is kept";
    EXPECT_EQ(payloadOf(p), expected);
    // The pseudo-header sum, not complemented: addresses, protocol and TCP length.
    uint32_t sum = 0x0a08 + 0x000a + 0x0a08 + 0x0001 + 6 + (3000 + 32);
    // The sum is 8185, which fits in 16 bits, so folding the carry changes nothing here. The host
    // adds the TCP header and payload and complements the result.
    EXPECT_EQ(read16(&p[36]), static_cast<uint16_t>((sum & 0xffff) + (sum >> 16)));
    EXPECT_TRUE(std::equal(in[0].begin() + 20, in[0].begin() + 32, p.begin() + 20))
        << "ports, sequence and acknowledgement of the first segment";
}

TEST(TcpCoalescer, KeepsEachFlowInOrderWhenFlowsInterleave) {
    std::vector<Packet> in;
    for (int i = 0; i < 4; ++i) {
        in.push_back(segment({.sourcePort = 1, .seq = 100u + 1000u * i, .fill = uint8_t(i)}));
        in.push_back(segment({.sourcePort = 2, .seq = 900u + 1000u * i, .fill = uint8_t(9 + i)}));
    }
    // Its sequence number follows the flow's data (100 + 4 * 1000 = 4100), but with no payload it
    // has nothing to merge. It must still not overtake that data.
    in.push_back(segment({.sourcePort = 1, .seq = 4100, .payload = 0}));  // a bare ACK
    TcpCoalescer c;
    auto out = prepare(c, in);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(read16(&out[0].packet[20]), 1);
    EXPECT_EQ(read16(&out[1].packet[20]), 2);
    EXPECT_EQ(out[0].packet.size(), 32u + 20u + 4000u);
    EXPECT_EQ(out[1].packet.size(), 32u + 20u + 4000u);
    EXPECT_EQ(out[2].packet, in.back()) << "after the flow's data, unchanged";
    EXPECT_EQ(out[2].header, std::vector<uint8_t>(10, 0));
    std::vector<uint8_t> flow2;
    for (int i = 0; i < 4; ++i) {
        auto part = payloadOf(in[2 * i + 1]);
        flow2.insert(flow2.end(), part.begin(), part.end());
    }
    EXPECT_EQ(payloadOf(out[1].packet), flow2);
}

TEST(TcpCoalescer, StartsAgainWhereASegmentCannotFollow) {
    struct Case {
        const char* what;
        Seg second;
        size_t writes;
    };
    // The first segment ends at 1999, so the opening row merges. The other rows each change one
    // further field or the sequence number. A larger second segment cannot join because the host
    // cuts at the size of the first one.
    const Case cases[] = {
        {"next in sequence", {.seq = 2000}, 1},
        {"a gap in the sequence", {.seq = 2001}, 2},
        {"another TTL", {.seq = 2000, .ttl = 63}, 2},
        {"another acknowledgement", {.seq = 2000, .ack = 78}, 2},
        {"other options", {.seq = 2000, .options = {1, 1, 8, 10, 0, 0, 0, 6, 0, 0, 0, 9}}, 2},
        {"no options", {.seq = 2000, .options = {}}, 2},
        {"a FIN", {.seq = 2000, .flags = kAck | 0x01}, 2},
        {"a SYN", {.seq = 2000, .flags = 0x02}, 2},
        {"larger than the first", {.seq = 2000, .payload = 1001}, 2},
    };
    for (const auto& c : cases) {
        TcpCoalescer coalescer;
        auto out = prepare(coalescer, {segment({}), segment(c.second)});
        EXPECT_EQ(out.size(), c.writes) << c.what;
        if (c.writes == 2) {
            // A group of one must leave as the original packet, with no segmentation requested.
            EXPECT_EQ(out[0].packet, segment({})) << c.what;
            EXPECT_EQ(out[0].header, std::vector<uint8_t>(10, 0)) << c.what;
        }
    }
}

TEST(TcpCoalescer, AShortOrPushedSegmentEndsItsGroupAndTheSizeStaysInBounds) {
    TcpCoalescer c;
    // The third segment is in sequence (1000 + 10 = 1010), yet it starts a new write: the host
    // cuts equal pieces, so just the last piece of a group may be short.
    auto shortEnd = prepare(
        c, {segment({.seq = 0}), segment({.seq = 1000, .payload = 10}), segment({.seq = 1010})});
    ASSERT_EQ(shortEnd.size(), 2u);
    EXPECT_EQ(shortEnd[0].packet.size(), 52u + 1010u);

    // In sequence as well, but the push on the first segment closes the group at once.
    auto pushedFirst = prepare(c, {segment({.flags = kAck | kPsh}), segment({.seq = 2000})});
    EXPECT_EQ(pushedFirst.size(), 2u);

    // 70 segments carry 70000 bytes, more than the 16-bit IP length can express. At most 65 fit
    // into one packet (65 * 1000 + 52 = 65052), so two writes are the minimum.
    std::vector<Packet> many;
    for (uint32_t i = 0; i < 70; ++i)
        many.push_back(segment({.seq = 1000 * i}));
    auto big = prepare(c, many);
    size_t payload = 0;
    for (const auto& o : big) {
        EXPECT_LE(o.packet.size(), 65535u);
        payload += o.packet.size() - 52;
    }
    EXPECT_EQ(payload, 70000u) << "nothing lost at the splits";
    EXPECT_EQ(big.size(), 2u);

    auto none = prepare(c, {});
    EXPECT_TRUE(none.empty()) << "nothing from an earlier batch remains";
}

TEST(TcpCoalescer, PassesOtherPacketsOnUnchanged) {
    // Each of the first three packets is a mergeable segment with one byte changed: the protocol,
    // the IP header length, or the more-fragments flag. The last is shorter than an IP header, so
    // its fields must not be read past the end.
    Packet icmp = segment({});
    icmp[9] = 1;
    Packet withIpOptions = segment({});
    withIpOptions[0] = 0x46;
    Packet fragment = segment({});
    fragment[6] = 0x20;
    Packet tiny{0x45, 0, 0, 10};
    TcpCoalescer c;
    std::vector<Packet> in{icmp, icmp, withIpOptions, fragment, tiny};
    auto out = prepare(c, in);
    ASSERT_EQ(out.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        EXPECT_EQ(out[i].packet, in[i]) << i;
        EXPECT_EQ(out[i].header, std::vector<uint8_t>(10, 0)) << i;
    }
}

}  // namespace
}  // namespace quorlin::devserver
