/*
 * Sorts a batch of packets into groups and writes each group out as one packet behind a virtio-net
 * header. A first pass runs through all packets and only records indices and running totals;
 * payload is copied in the second pass, when each group's final size is known. A group grows while
 * segments of its flow arrive in sequence with matching headers, and closes on a push, a short
 * segment or a mismatch. Groups refer to packets by index, so the caller's buffers must stay valid
 * until prepare returns.
 */
#include "tunnel/tcp_coalescer.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "tunnel/internet_checksum.h"

namespace quorlin::tunnel {
namespace {

constexpr size_t kIpHeader = 20;  // only packets without IP options are merged
constexpr uint8_t kProtocolTcp = 6;
constexpr uint8_t kFlagAck = 0x10;
constexpr uint8_t kFlagPush = 0x08;
// The IPv4 total length field has 16 bits, so a merged packet cannot be larger.
constexpr size_t kLargestPacket = 65535;
// How many of the latest groups are searched for a segment's flow: enough for the handful of
// flows that interleave in one batch.
constexpr size_t kGroupsSearched = 8;
// Counted from the start of the TCP header, as the virtio-net header's checksumOffset is counted
// from checksumStart.
constexpr size_t kTcpChecksumOffset = 16;

uint16_t read16(PacketView p, size_t at) {
    return static_cast<uint16_t>((p[at] << 8) | p[at + 1]);
}

uint32_t read32(PacketView p, size_t at) {
    return (uint32_t{p[at]} << 24) | (uint32_t{p[at + 1]} << 16) | (uint32_t{p[at + 2]} << 8) |
           uint32_t{p[at + 3]};
}

void put16(uint8_t* at, uint16_t v) {
    at[0] = static_cast<uint8_t>(v >> 8);
    at[1] = static_cast<uint8_t>(v);
}

// A TCP segment that may be merged (see the header).
struct Segment {
    size_t headerBytes = 0;  // IP and TCP
    size_t payloadBytes = 0;
    uint32_t sequence = 0;
    bool push = false;
};

// Summing data together with its own correct checksum gives 0 after the complement, so the stored
// fields need no separate comparison. The TCP sum also covers the pseudo-header. Reads 20 header
// bytes, so the size must have been checked before.
bool checksumsHold(PacketView p) {
    return internetChecksum(p.first(kIpHeader)) == 0 &&
           checksumOf(pseudoHeaderSum(p.data(), kProtocolTcp, p.size() - kIpHeader) +
                      onesComplementSum(p.subspan(kIpHeader))) == 0;
}

std::optional<Segment> mergeableSegment(PacketView p) {
    // 0x45 is version 4 with a header of five 32-bit words, that is 20 bytes without options. The
    // size test comes first because the later ones index into the packet. A total length that
    // differs from the buffer would let padding pass for payload.
    if (p.size() < kIpHeader + 20 || p[0] != 0x45 || p[9] != kProtocolTcp ||
        read16(p, 2) != p.size()) {
        return std::nullopt;
    }
    bool fragment = (p[6] & 0x20) != 0 || (read16(p, 6) & 0x1fff) != 0;
    // The upper four bits count 32-bit words: 0x80 gives 8, so a 32-byte header with 12 bytes of
    // options.
    size_t tcpHeader = (size_t{p[kIpHeader + 12]} >> 4) * 4;
    uint8_t flags = p[kIpHeader + 13];
    // The >= also turns away segments without payload, such as pure acknowledgements. The
    // checksums come last, as they have to read the whole packet.
    if (fragment || tcpHeader < 20 || kIpHeader + tcpHeader >= p.size() ||
        (flags != kFlagAck && flags != (kFlagAck | kFlagPush)) || !checksumsHold(p)) {
        return std::nullopt;
    }
    return Segment{kIpHeader + tcpHeader, p.size() - kIpHeader - tcpHeader,
                   read32(p, kIpHeader + 4), flags != kFlagAck};
}

// Compares protocol, both addresses and both ports. `a` is the head of a group and can be any
// packet, even one that cannot be merged, hence its size check; `b` has already passed
// mergeableSegment.
bool sameFlow(PacketView a, PacketView b) {
    return a.size() >= kIpHeader + 4 && a[9] == b[9] && std::memcmp(&a[12], &b[12], 8) == 0 &&
           std::memcmp(&a[kIpHeader], &b[kIpHeader], 4) == 0;
}

// Everything the merged segment keeps from its first member must be the same in `b`: type of
// service, don't-fragment, TTL, acknowledgement, header length, window and the TCP options.
bool sameHeaders(PacketView a, PacketView b, size_t headerBytes) {
    if (a[kIpHeader + 12] != b[kIpHeader + 12])
        return false;  // header lengths differ: the options cannot be compared
    return a[1] == b[1] && (a[6] & 0x40) == (b[6] & 0x40) && a[8] == b[8] &&
           std::memcmp(&a[kIpHeader + 8], &b[kIpHeader + 8], 4) == 0 &&
           std::memcmp(&a[kIpHeader + 14], &b[kIpHeader + 14], 2) == 0 &&
           std::memcmp(&a[kIpHeader + 20], &b[kIpHeader + 20], headerBytes - kIpHeader - 20) == 0;
}

}  // namespace

void TcpCoalescer::prepare(std::span<const PacketView> packets) {
    groupsUsed_ = 0;
    for (size_t i = 0; i < packets.size(); ++i)
        add(packets, i);
    writes_.clear();
    for (size_t g = 0; g < groupsUsed_; ++g)
        emit(packets, groups_[g]);
}

TcpCoalescer::Group& TcpCoalescer::newGroup(size_t index) {
    // Groups from earlier calls are reused with the capacity of their member lists. The vector
    // grows before the reference is taken, since growth may move the elements.
    if (groupsUsed_ == groups_.size())
        groups_.emplace_back();
    Group& group = groups_[groupsUsed_++];
    group.members.assign(1, index);
    // The sizes and sequence number may be left over from an earlier batch; they are not read
    // while the group is closed and has one member.
    group.open = false;
    return group;
}

void TcpCoalescer::add(std::span<const PacketView> packets, size_t index) {
    PacketView packet = packets[index];
    auto segment = mergeableSegment(packet);
    if (segment) {
        size_t searched = std::min(groupsUsed_, kGroupsSearched);
        // Searches from the newest group back, so the first match is the flow's latest one.
        // Joining an older group would send this segment ahead of packets that came before it.
        for (size_t back = 1; back <= searched; ++back) {
            Group& group = groups_[groupsUsed_ - back];
            PacketView head = packets[group.members.front()];
            if (!sameFlow(head, packet))
                continue;
            // `open` must be tested first: it shows that the group's totals are set and that its
            // head is a mergeable segment, which sameHeaders needs for its reads.
            bool fits = group.open && segment->sequence == group.nextSequence &&
                        segment->payloadBytes <= group.segmentSize &&
                        group.totalBytes + segment->payloadBytes <= kLargestPacket &&
                        sameHeaders(head, packet, segment->headerBytes);
            if (!fits) {
                // Closed for good, so that later segments cannot join it and overtake this packet,
                // which starts a group of its own.
                group.open = false;
                break;
            }
            group.members.push_back(index);
            group.totalBytes += segment->payloadBytes;
            // Unsigned arithmetic wraps at 2^32 just as TCP sequence numbers do.
            group.nextSequence += static_cast<uint32_t>(segment->payloadBytes);
            // A shorter segment can only be the last, because the receiver of the packet cuts it
            // at multiples of segmentSize. With a first payload of 1400, a second of 1400 keeps
            // the group open and a third of 600 closes it.
            group.open = !segment->push && segment->payloadBytes == group.segmentSize;
            return;
        }
    }
    Group& group = newGroup(index);
    if (segment && !segment->push) {
        group.open = true;
        group.totalBytes = packet.size();
        group.segmentSize = segment->payloadBytes;
        group.nextSequence = segment->sequence + static_cast<uint32_t>(segment->payloadBytes);
    }
}

void TcpCoalescer::emit(std::span<const PacketView> packets, const Group& group) {
    PacketView head = packets[group.members.front()];
    if (group.members.size() == 1) {
        uint8_t* out = writes_.append(kVirtioNetHeaderBytes + head.size());
        writeVirtioNetHeader({}, out);
        if (!head.empty())  // an empty span's data() may be null, which memcpy may not take
            std::memcpy(out + kVirtioNetHeaderBytes, head.data(), head.size());
        return;
    }
    // For a 1440-byte head with 1400 bytes of payload this is 40. sameHeaders made it the same for
    // every member, so the copy loop can skip it in each.
    size_t headerBytes = head.size() - group.segmentSize;
    uint8_t* out = writes_.append(kVirtioNetHeaderBytes + group.totalBytes);
    writeVirtioNetHeader({.flags = kVirtioNeedsChecksum,
                          .gsoType = kVirtioGsoTcpV4,
                          .headerLength = static_cast<uint16_t>(headerBytes),
                          .gsoSize = static_cast<uint16_t>(group.segmentSize),
                          .checksumStart = kIpHeader,
                          .checksumOffset = kTcpChecksumOffset},
                         out);

    uint8_t* ip = out + kVirtioNetHeaderBytes;
    std::memcpy(ip, head.data(), headerBytes);
    uint8_t* data = ip + headerBytes;
    bool pushed = false;
    for (size_t member : group.members) {
        PacketView p = packets[member];
        std::memcpy(data, p.data() + headerBytes, p.size() - headerBytes);
        data += p.size() - headerBytes;
        // Keeps the value of the last member, the only one that can carry PSH, since a push closes
        // its group.
        pushed = (p[kIpHeader + 13] & kFlagPush) != 0;
    }
    put16(ip + 2, static_cast<uint16_t>(group.totalBytes));
    // The checksum field must be zero while the header is summed, and the new length must already
    // be in place.
    put16(ip + 10, 0);
    put16(ip + 10, internetChecksum({ip, kIpHeader}));
    if (pushed)
        ip[kIpHeader + 13] |= kFlagPush;
    // With checksum offload the field holds the pseudo-header sum; the rest is added for it.
    put16(ip + kIpHeader + kTcpChecksumOffset,
          foldSum(pseudoHeaderSum(ip, kProtocolTcp, group.totalBytes - kIpHeader)));
}

}  // namespace quorlin::tunnel
