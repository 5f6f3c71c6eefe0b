/*
 * Checks how one read, a virtio-net header followed by a packet, is turned into packets ready to
 * send. The helpers offloaded and plain build such reads, and split runs splitIntoPackets and
 * copies the batch out. Large TCP/IPv4 segments must be cut at the given segment size with headers
 * and checksums made right for every part. Reads without segmentation must come out as one packet,
 * with an open checksum completed, and malformed or unsupported reads must be refused with the
 * batch left empty.
 */
#include "tunnel/tcp_segmenter.h"

#include <gtest/gtest.h>

#include "tests/support/tcp_test_segment.h"
#include "tunnel/virtio_net_header.h"

namespace quorlin::tunnel {
namespace {

using test::Bytes;
using test::get16;
using test::get32;
using test::kAck;
using test::Seg;
using test::tcpPayloadOf;
using test::tcpSegment;

constexpr uint16_t kMss = 1368;  // an MTU of 1420 less 52 bytes of IP and TCP headers

// What the kernel hands over for a large segment: the TCP checksum field holds only the
// pseudo-header sum, the rest is left to whoever segments it.
Bytes offloaded(const Seg& s, uint16_t gsoSize = kMss, uint8_t gsoType = kVirtioGsoTcpV4) {
    Bytes packet = tcpSegment(s);
    // IP options lengthen the IP header, so the TCP offsets are taken from its actual length
    // rather than from a fixed 20.
    size_t ip = test::ipHeaderBytes(packet);
    // The range from 0 to 0 is empty, so the result is just the folded pseudo-header sum, stored
    // without complementing it.
    test::set16(packet, ip + 16,
                test::foldedSum(packet, 0, 0, test::pseudoSum(packet, packet.size() - ip)));
    Bytes read(kVirtioNetHeaderBytes);
    // The header length is what remains without the payload: 52 bytes by default, 56 with four
    // bytes of IP options. The checksum offset counts from the start of the TCP header, not of the
    // packet.
    writeVirtioNetHeader({.flags = kVirtioNeedsChecksum,
                          .gsoType = gsoType,
                          .headerLength = static_cast<uint16_t>(packet.size() - s.payload),
                          .gsoSize = gsoSize,
                          .checksumStart = static_cast<uint16_t>(ip),
                          .checksumOffset = 16},
                         read.data());
    read.insert(read.end(), packet.begin(), packet.end());
    return read;
}

// Copies the packets because the batch ends with this function. The verdict is reported only to
// callers that pass a pointer for it.
std::vector<Bytes> split(const Bytes& read, bool* accepted = nullptr) {
    PacketBatch batch;
    bool ok = splitIntoPackets(read, batch);
    if (accepted != nullptr)
        *accepted = ok;
    std::vector<Bytes> out;
    for (size_t i = 0; i < batch.count(); ++i)
        out.emplace_back(batch[i].begin(), batch[i].end());
    return out;
}

TEST(TcpSegmenter, CutsALargeSegmentIntoPacketsThatFitTheMtu) {
    struct Case {
        const char* what;
        Seg large;
        uint8_t gsoType;
        size_t segments;
        // Flags expected on the first part, on those between, and on the last. A single part is
        // first and last at once and is handled separately below.
        uint8_t firstFlags, middleFlags, lastFlags;
    };
    constexpr uint8_t kPsh = test::kPsh, kFin = test::kFin, kCwr = test::kCwr;
    // The segment count is the payload divided by kMss, rounded up: 10 * 1368 + 100 bytes give ten
    // full parts and one of 100. In the wrapping case the sequence starts 1024 below 2^32, so the
    // second part is at 344 and the third at 1712. FIN and PSH belong after the last byte, while
    // CWR must appear once and ECE is repeated.
    const Case cases[] = {
        {"exactly one segment", {.payload = kMss}, kVirtioGsoTcpV4, 1, kAck, kAck, kAck},
        {"one byte over", {.payload = kMss + 1}, kVirtioGsoTcpV4, 2, kAck, kAck, kAck},
        {"a short last segment",
         {.payload = 10 * kMss + 100},
         kVirtioGsoTcpV4,
         11,
         kAck,
         kAck,
         kAck},
        {"push and fin only on the last",
         {.payload = 3 * kMss, .flags = kAck | kPsh | kFin},
         kVirtioGsoTcpV4,
         3,
         kAck,
         kAck,
         kAck | kPsh | kFin},
        {"cwr only on the first",
         {.payload = 3 * kMss, .flags = kAck | kCwr | test::kEce},
         kVirtioGsoTcpV4 | kVirtioGsoEcn,
         3,
         kAck | kCwr | test::kEce,
         kAck | test::kEce,
         kAck | test::kEce},
        {"IP options on every segment",
         {.payload = 2 * kMss + 7, .ipOptions = {1, 1, 1, 0}},
         kVirtioGsoTcpV4,
         3,
         kAck,
         kAck,
         kAck},
        {"a large sequence number wraps",
         {.seq = 0xfffffc00, .payload = 3 * kMss},
         kVirtioGsoTcpV4,
         3,
         kAck,
         kAck,
         kAck},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The same segment with its checksums complete serves as the reference for header fields
        // and payload.
        Bytes original = tcpSegment(c.large);
        bool accepted = false;
        auto out = split(offloaded(c.large, kMss, c.gsoType), &accepted);
        ASSERT_TRUE(accepted);
        ASSERT_EQ(out.size(), c.segments);
        size_t headers = original.size() - c.large.payload;
        Bytes payload;
        for (size_t i = 0; i < out.size(); ++i) {
            const Bytes& p = out[i];
            SCOPED_TRACE(i);
            size_t ip = test::ipHeaderBytes(p);
            // The segment size limits the payload alone; the headers, including any IP options,
            // come on top of it.
            EXPECT_LE(p.size(), headers + kMss);
            EXPECT_EQ(get16(p, 2), p.size()) << "IP total length";
            // The identification rises by one per packet, starting from the original value, and
            // the cast keeps it within 16 bits.
            EXPECT_EQ(get16(p, 4), uint16_t(c.large.id + i)) << "IP identification";
            EXPECT_TRUE(test::ipChecksumHolds(p));
            EXPECT_TRUE(test::tcpChecksumHolds(p));
            // The cast to 32 bits gives the wrap that TCP sequence numbers need.
            EXPECT_EQ(get32(p, ip + 4), uint32_t(c.large.seq + i * kMss)) << "sequence";
            uint8_t flags = i == 0                ? c.firstFlags
                            : i + 1 == out.size() ? c.lastFlags
                                                  : c.middleFlags;
            // With nothing split off, the one packet keeps all the original flags.
            if (out.size() == 1)
                flags = c.large.flags;
            EXPECT_EQ(p[ip + 13], flags);
            // Together, this and the comparisons below cover the header bytes that must stay
            // equal. They leave out the sequence, flags and TCP checksum, which differ between
            // parts and are checked on their own above.
            EXPECT_TRUE(std::equal(original.begin() + 12, original.begin() + ip, p.begin() + 12))
                << "addresses and IP options";
            EXPECT_TRUE(std::equal(original.begin() + ip + 8, original.begin() + ip + 13,
                                   p.begin() + ip + 8))
                << "acknowledgement and header length";
            EXPECT_TRUE(std::equal(original.begin() + ip + 14, original.begin() + ip + 16,
                                   p.begin() + ip + 14))
                << "window";
            EXPECT_TRUE(std::equal(original.begin() + ip + 18, original.begin() + headers,
                                   p.begin() + ip + 18))
                << "urgent pointer and TCP options";
            auto part = tcpPayloadOf(p);
            payload.insert(payload.end(), part.begin(), part.end());
        }
        EXPECT_EQ(payload, tcpPayloadOf(original)) << "every byte, in order";
    }
}

// Puts a virtio-net header in front of a packet without altering the packet. The header defaults
// to one that requests no offload.
Bytes plain(const Bytes& packet, VirtioNetHeader header = {}) {
    Bytes read(kVirtioNetHeaderBytes);
    writeVirtioNetHeader(header, read.data());
    read.insert(read.end(), packet.begin(), packet.end());
    return read;
}

TEST(TcpSegmenter, PassesPacketsWithoutOffloadOnAndCompletesOpenChecksums) {
    Bytes icmp = tcpSegment({.payload = 50});
    // Byte 9 is the IP protocol. The header checksum is not redone after the change, so this also
    // shows that a read without offload is passed on without being held to that checksum.
    icmp[9] = 1;
    EXPECT_EQ(split(plain(icmp)), std::vector<Bytes>{icmp}) << "a non-TCP packet, untouched";

    Bytes small = tcpSegment({.payload = 300});
    EXPECT_EQ(split(plain(small)), std::vector<Bytes>{small});

    Bytes open = small;
    // Only the pseudo-header sum is left in the TCP checksum field at byte 36, which is 20 plus
    // 16. The TCP length is the packet size less the 20-byte IP header.
    test::set16(open, 36, test::foldedSum(open, 0, 0, test::pseudoSum(open, open.size() - 20)));
    // Checksum completion is requested without segmentation, so one packet must come out,
    // identical to the one whose checksum was complete from the start.
    auto completed = split(
        plain(open, {.flags = kVirtioNeedsChecksum, .checksumStart = 20, .checksumOffset = 16}));
    EXPECT_EQ(completed, std::vector<Bytes>{small}) << "the checksum completed";
}

TEST(TcpSegmenter, RefusesReadsItCannotTrust) {
    // A read that is acceptable as it stands. Most cases below alter a copy of it in one respect,
    // so the refusal can be put down to that change.
    Bytes good = offloaded({.payload = 3 * kMss});
    auto changed = [&](auto change) {
        Bytes read = good;
        change(read);
        return read;
    };
    constexpr size_t h = kVirtioNetHeaderBytes;
    struct Case {
        const char* what;
        Bytes read;
    };
    // Offsets below h are fields of the virtio-net header: byte 1 is the segmentation type, bytes
    // 4 and 5 the segment size. Offsets from h on are in the packet, so h + 10 is the IP checksum
    // and h + 33 the TCP flags. In the last case the packet has 62 bytes, while the checksum field
    // would be at 60 + 16 = 76.
    const Case cases[] = {
        {"shorter than the virtio-net header", Bytes(good.begin(), good.begin() + 6)},
        {"nothing behind the header", Bytes(good.begin(), good.begin() + h)},
        {"the TCP header cut short", Bytes(good.begin(), good.begin() + h + 30)},
        {"shorter than its IP length", Bytes(good.begin(), good.end() - 1)},
        {"longer than its IP length", changed([](Bytes& r) { r.push_back(0); })},
        {"a bad IP header checksum", changed([](Bytes& r) { r[h + 10] ^= 1; })},
        {"not IPv4", changed([](Bytes& r) { r[h] = 0x65; })},
        {"UDP segmentation", changed([](Bytes& r) { r[1] = 3; })},
        {"TCP over IPv6 segmentation", changed([](Bytes& r) { r[1] = 4; })},
        {"a segment size of 0", changed([](Bytes& r) { r[4] = r[5] = 0; })},
        {"a SYN", changed([](Bytes& r) { r[h + 33] |= test::kSyn; })},
        {"a fragment", changed([](Bytes& r) {
             r[h + 6] |= 0x20;  // more fragments, with the header checksum made right again
             // The checksum field is part of the summed range, so it has to be zero before the new
             // sum is taken.
             test::set16(r, h + 10, 0);
             // The stored value is the complement of the sum over the 20 header bytes. With it
             // correct, the fragment bit is the remaining ground for refusal.
             test::set16(r, h + 10, static_cast<uint16_t>(~test::foldedSum(r, h, h + 20)));
         })},
        {"a checksum beyond the packet",
         plain(tcpSegment({.payload = 10}),
               {.flags = kVirtioNeedsChecksum, .checksumStart = 60, .checksumOffset = 16})},
    };
    for (const auto& c : cases) {
        PacketBatch batch;
        EXPECT_FALSE(splitIntoPackets(c.read, batch)) << c.what;
        // A refused read must not leave some of its packets behind, since a caller could otherwise
        // send part of a segment.
        EXPECT_TRUE(batch.empty()) << c.what;
    }
}

}  // namespace
}  // namespace quorlin::tunnel
