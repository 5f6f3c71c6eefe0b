/*
 * Checks how a batch of TCP/IPv4 packets is turned into writes, where a run of consecutive
 * segments of one flow becomes a single large segment behind a virtio-net header. The tests build
 * packets with tcpSegment, pass them through the local prepare helper, and compare the header and
 * the packet bytes of the resulting writes. They cover what may be merged, what ends a group, the
 * order within a flow, and packets that must pass unchanged behind an all-zero header. One
 * coalescer may serve several batches, and its writes then reflect the latest one.
 */
#include "tunnel/tcp_coalescer.h"

#include <gtest/gtest.h>

#include "tests/support/tcp_test_segment.h"

namespace quorlin::tunnel {
namespace {

using test::Bytes;
using test::get16;
using test::kAck;
using test::kPsh;
using test::Seg;
using test::tcpPayloadOf;
using test::tcpSegment;

struct Out {
    Bytes header;  // the virtio-net header
    Bytes packet;
};

// Runs one batch and copies the writes out, split at kVirtioNetHeaderBytes. The views only refer
// to the caller's packets, so copying lets a result outlive both the batch and the next prepare on
// the same coalescer.
std::vector<Out> prepare(TcpCoalescer& c, const std::vector<Bytes>& packets) {
    std::vector<PacketView> views(packets.begin(), packets.end());
    c.prepare(views);
    std::vector<Out> out;
    for (size_t i = 0; i < c.writes().count(); ++i) {
        PacketView w = c.writes()[i];
        EXPECT_GE(w.size(), kVirtioNetHeaderBytes);
        out.push_back({{w.begin(), w.begin() + kVirtioNetHeaderBytes},
                       {w.begin() + kVirtioNetHeaderBytes, w.end()}});
    }
    return out;
}

// A header of zeros asks for neither checksum completion nor segmentation, which is what a packet
// passed on unchanged must carry.
const Bytes kEmptyHeader(kVirtioNetHeaderBytes, 0);

TEST(TcpCoalescer, MergesAFlowIntoOneSegmentForTheHostToSplit) {
    std::vector<Bytes> in;
    Bytes expected;
    for (int i = 0; i < 3; ++i) {
        // The sequence numbers 1000, 2000 and 3000 match the default payload of 1000 bytes, so the
        // segments join without a gap. The fill differs per segment to expose swapped or repeated
        // parts. Only the last one has PSH, because an earlier push would end the group.
        Seg s{.seq = 1000u + 1000u * i,
              .flags = i == 2 ? uint8_t(kAck | kPsh) : kAck,
              .fill = uint8_t(i * 50)};
        in.push_back(tcpSegment(s));
        auto part = tcpPayloadOf(in.back());
        expected.insert(expected.end(), part.begin(), part.end());
    }
    TcpCoalescer c;
    auto out = prepare(c, in);
    ASSERT_EQ(out.size(), 1u);
    const auto& h = out[0].header;
    EXPECT_EQ(h[0], 1) << "the host completes the TCP checksum";
    EXPECT_EQ(h[1], 1) << "TCP over IPv4 segmentation";
    // The virtio-net fields are read low byte first, unlike the IP and TCP fields, which are in
    // network order. The 52 bytes are 20 of IP and 32 of TCP, 12 of these being options.
    EXPECT_EQ(h[2] | (h[3] << 8), 52) << "IP and TCP header bytes";
    EXPECT_EQ(h[4] | (h[5] << 8), 1000) << "segment size";
    EXPECT_EQ(h[6] | (h[7] << 8), 20) << "checksum start";
    EXPECT_EQ(h[8] | (h[9] << 8), 16) << "checksum offset";

    const Bytes& p = out[0].packet;
    ASSERT_EQ(p.size(), 52u + 3000u);
    EXPECT_EQ(get16(p, 2), p.size()) << "IP total length";
    EXPECT_TRUE(test::ipChecksumHolds(p)) << "IP header checksum";
    EXPECT_EQ(p[33], kAck | kPsh) << "the last segment's push is kept";
    EXPECT_EQ(tcpPayloadOf(p), expected);
    // The pseudo-header sum, not complemented: addresses, protocol and TCP length.
    uint32_t sum = 0x0a08 + 0x000a + 0x0a08 + 0x0001 + 6 + (3000 + 32);
    // The sum here is 8185, which has no carry to fold. The field is at byte 36, the checksum
    // start of 20 plus the offset of 16, and the host adds the TCP header and payload to it.
    EXPECT_EQ(get16(p, 36), static_cast<uint16_t>((sum & 0xffff) + (sum >> 16)));
    EXPECT_TRUE(std::equal(in[0].begin() + 20, in[0].begin() + 32, p.begin() + 20))
        << "ports, sequence and acknowledgement of the first segment";
}

TEST(TcpCoalescer, KeepsEachFlowInOrderWhenFlowsInterleave) {
    std::vector<Bytes> in;
    for (int i = 0; i < 4; ++i) {
        in.push_back(tcpSegment({.sourcePort = 1, .seq = 100u + 1000u * i, .fill = uint8_t(i)}));
        in.push_back(
            tcpSegment({.sourcePort = 2, .seq = 900u + 1000u * i, .fill = uint8_t(9 + i)}));
    }
    // Flow 1 has carried bytes 100 to 4099 by now, so this ACK is next in sequence. With no
    // payload it gets its own write, which must not overtake the merged data.
    in.push_back(tcpSegment({.sourcePort = 1, .seq = 4100, .payload = 0}));  // a bare ACK
    TcpCoalescer c;
    auto out = prepare(c, in);
    ASSERT_EQ(out.size(), 3u);
    // Bytes 20 and 21 hold the source port. The merged flows come out in the order in which their
    // first segments arrived.
    EXPECT_EQ(get16(out[0].packet, 20), 1);
    EXPECT_EQ(get16(out[1].packet, 20), 2);
    EXPECT_EQ(out[0].packet.size(), 32u + 20u + 4000u);
    EXPECT_EQ(out[1].packet.size(), 32u + 20u + 4000u);
    EXPECT_EQ(out[2].packet, in.back()) << "after the flow's data, unchanged";
    EXPECT_EQ(out[2].header, kEmptyHeader);
    Bytes flow2;
    for (int i = 0; i < 4; ++i) {
        // Flow 2 has the odd positions 1, 3, 5 and 7 of the batch.
        auto part = tcpPayloadOf(in[2 * i + 1]);
        flow2.insert(flow2.end(), part.begin(), part.end());
    }
    EXPECT_EQ(tcpPayloadOf(out[1].packet), flow2);
}

Bytes withBadTcpChecksum(Seg s) {
    Bytes p = tcpSegment(s);
    // The headers take 52 bytes, so byte 60 is in the payload. The IP header checksum still holds
    // and only the TCP checksum exposes the change.
    p[60] ^= 0x01;  // a payload byte flipped after the sums were taken
    return p;
}

Bytes withBadIpChecksum(Seg s) {
    Bytes p = tcpSegment(s);
    // Byte 10 belongs to the IP header checksum itself, which the TCP checksum does not cover, so
    // only the IP check fails.
    p[10] ^= 0x01;
    return p;
}

TEST(TcpCoalescer, StartsAgainWhereASegmentCannotFollow) {
    struct Case {
        const char* what;
        Bytes second;
        size_t writes;
    };
    // The first segment is the default one, with sequence 1000 and 1000 payload bytes, so 2000 is
    // what follows it. The first case shows that such a pair merges; the others depart from it. A
    // larger second segment cannot join because the header states one segment size for the whole
    // group, and only the last part may be shorter.
    const Case cases[] = {
        {"next in sequence", tcpSegment({.seq = 2000}), 1},
        {"a gap in the sequence", tcpSegment({.seq = 2001}), 2},
        {"another TTL", tcpSegment({.seq = 2000, .ttl = 63}), 2},
        {"another acknowledgement", tcpSegment({.seq = 2000, .ack = 78}), 2},
        {"other options",
         tcpSegment({.seq = 2000, .options = {1, 1, 8, 10, 0, 0, 0, 6, 0, 0, 0, 9}}), 2},
        {"no options", tcpSegment({.seq = 2000, .options = {}}), 2},
        {"a FIN", tcpSegment({.seq = 2000, .flags = kAck | test::kFin}), 2},
        {"a SYN", tcpSegment({.seq = 2000, .flags = test::kSyn}), 2},
        {"an RST", tcpSegment({.seq = 2000, .flags = kAck | test::kRst}), 2},
        {"urgent data", tcpSegment({.seq = 2000, .flags = kAck | test::kUrg}), 2},
        {"congestion signalled", tcpSegment({.seq = 2000, .flags = kAck | test::kCwr}), 2},
        {"larger than the first", tcpSegment({.seq = 2000, .payload = 1001}), 2},
        {"IP options", tcpSegment({.seq = 2000, .ipOptions = {1, 1, 1, 0}}), 2},
        {"a damaged payload", withBadTcpChecksum({.seq = 2000}), 2},
        {"a damaged IP header", withBadIpChecksum({.seq = 2000}), 2},
    };
    for (const auto& c : cases) {
        TcpCoalescer coalescer;
        auto out = prepare(coalescer, {tcpSegment({}), c.second});
        ASSERT_EQ(out.size(), c.writes) << c.what;
        if (c.writes == 2) {
            EXPECT_EQ(out[0].packet, tcpSegment({})) << c.what;
            EXPECT_EQ(out[0].header, kEmptyHeader) << c.what;
            EXPECT_EQ(out[1].packet, c.second) << c.what << ": passed on as it came";
            EXPECT_EQ(out[1].header, kEmptyHeader) << c.what;
        }
    }
}

TEST(TcpCoalescer, AShortOrPushedSegmentEndsItsGroupAndTheSizeStaysInBounds) {
    TcpCoalescer c;
    // The 10-byte segment still joins, giving 1010 payload bytes, but closes the group. The third
    // segment is in sequence at 1010 and yet starts a new write, since the host cuts at a fixed
    // size and a short part is only possible at the end.
    auto shortEnd = prepare(c, {tcpSegment({.seq = 0}), tcpSegment({.seq = 1000, .payload = 10}),
                                tcpSegment({.seq = 1010})});
    ASSERT_EQ(shortEnd.size(), 2u);
    EXPECT_EQ(shortEnd[0].packet.size(), 52u + 1010u);

    // The push is on the first segment, so the next one stays separate although it is in sequence.
    auto pushedFirst = prepare(c, {tcpSegment({.flags = kAck | kPsh}), tcpSegment({.seq = 2000})});
    EXPECT_EQ(pushedFirst.size(), 2u);

    std::vector<Bytes> many;
    for (uint32_t i = 0; i < 70; ++i)
        many.push_back(tcpSegment({.seq = 1000 * i}));
    // The IP total length is 16 bits wide, so a write holds at most 65 of these segments: 65 *
    // 1000 + 52 is 65052, while 66 would need 66052. The 70 segments therefore need two writes.
    auto big = prepare(c, many);
    size_t payload = 0;
    for (const auto& o : big) {
        EXPECT_LE(o.packet.size(), 65535u);
        // Each write repeats the 52 header bytes, so they are taken off before the payload is
        // added up.
        payload += o.packet.size() - 52;
    }
    EXPECT_EQ(payload, 70000u) << "nothing lost at the splits";
    EXPECT_EQ(big.size(), 2u);

    auto none = prepare(c, {});
    EXPECT_TRUE(none.empty()) << "nothing from an earlier batch remains";
}

TEST(TcpCoalescer, PassesOtherPacketsOnUnchanged) {
    Bytes icmp = tcpSegment({});
    icmp[9] = 1;
    Bytes withIpOptions = tcpSegment({});
    // 0x46 is version 4 with a header of six 32-bit words, 24 bytes instead of 20.
    withIpOptions[0] = 0x46;
    Bytes fragment = tcpSegment({});
    // This sets the more-fragments bit.
    fragment[6] = 0x20;
    Bytes tiny{0x45, 0, 0, 10};
    Bytes truncated = tcpSegment({});
    // Only 10 bytes of the TCP header remain, while the IP total length still gives the full size.
    truncated.resize(30);  // the TCP header cut short
    TcpCoalescer c;
    // The segment after the short ones is compared against them as a possible flow head.
    std::vector<Bytes> in{icmp, icmp, withIpOptions, fragment, truncated, tiny, tcpSegment({})};
    auto out = prepare(c, in);
    ASSERT_EQ(out.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        EXPECT_EQ(out[i].packet, in[i]) << i;
        EXPECT_EQ(out[i].header, kEmptyHeader) << i;
    }
}

}  // namespace
}  // namespace quorlin::tunnel
