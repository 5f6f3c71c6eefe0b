/*
 * Turns one read from the device, a virtio-net header followed by a packet, into packets with
 * completed checksums appended to a batch. Packets that need no cutting are copied whole, with the
 * checksum finished if the header asks for it. Large TCP-over-IPv4 segments are cut into pieces of
 * gsoSize bytes, each with a patched copy of the original headers. All checks run before the first
 * append, so a result of false means that nothing was added to the batch.
 */
#include "tunnel/tcp_segmenter.h"

#include <algorithm>
#include <cstring>

#include "tunnel/internet_checksum.h"
#include "tunnel/virtio_net_header.h"

namespace quorlin::tunnel {
namespace {

constexpr size_t kMinIpHeader = 20;
constexpr size_t kMinTcpHeader = 20;
constexpr uint8_t kProtocolTcp = 6;
constexpr uint8_t kProtocolUdp = 17;
constexpr uint8_t kFlagFin = 0x01;
constexpr uint8_t kFlagSyn = 0x02;
constexpr uint8_t kFlagRst = 0x04;
constexpr uint8_t kFlagPush = 0x08;
constexpr uint8_t kFlagCwr = 0x80;
constexpr size_t kTcpChecksumAt = 16;

uint16_t read16(const uint8_t* at) {
    return static_cast<uint16_t>((at[0] << 8) | at[1]);
}

uint32_t read32(const uint8_t* at) {
    return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | at[3];
}

void put16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

void put32(uint8_t* at, uint32_t value) {
    put16(at, static_cast<uint16_t>(value >> 16));
    put16(at + 2, static_cast<uint16_t>(value));
}

// Needs a non-empty packet, which passOn checks first. The protocol number is at byte 9 in IPv4
// and at byte 6 in IPv6.
bool carriesUdp(std::span<const uint8_t> packet) {
    unsigned version = packet[0] >> 4;
    return (version == 4 && packet.size() > 9 && packet[9] == kProtocolUdp) ||
           (version == 6 && packet.size() > 6 && packet[6] == kProtocolUdp);
}

// A packet that needs no cutting, with its checksum completed where the host left it open: the
// field holds the pseudo-header sum, the rest of the sum is taken from checksumStart on.
bool passOn(const VirtioNetHeader& header, std::span<const uint8_t> packet, PacketBatch& out) {
    if (packet.empty())
        return false;
    bool complete = (header.flags & kVirtioNeedsChecksum) != 0;
    size_t field = size_t{header.checksumStart} + header.checksumOffset;
    // With checksumStart 20 and checksumOffset 16 the field is bytes 36 and 37, so at least 38
    // bytes are needed. This also keeps checksumStart inside the packet, so the subtraction below
    // cannot wrap.
    if (complete && field + 2 > packet.size())
        return false;
    uint8_t* copy = out.append(packet.size());
    std::memcpy(copy, packet.data(), packet.size());
    if (complete) {
        // The field is left as it is while summing, because the pseudo-header sum it holds has to
        // be part of the result.
        uint16_t sum = checksumOf(
            onesComplementSum({copy + header.checksumStart, packet.size() - header.checksumStart}));
        if (sum == 0 && carriesUdp(packet))
            sum = 0xffff;  // zero would mean "no checksum" to the receiver
        put16(copy + field, sum);
    }
    return true;
}

struct TcpLayout {
    size_t ipHeader = 0;
    size_t tcpHeader = 0;
};

// The headers of a large TCP-over-IPv4 segment, when they can be cut along.
bool readTcpLayout(std::span<const uint8_t> p, TcpLayout& layout) {
    if (p.size() < kMinIpHeader || (p[0] >> 4) != 4 || p[9] != kProtocolTcp)
        return false;
    layout.ipHeader = size_t{p[0] & 0x0fu} * 4;
    if (layout.ipHeader < kMinIpHeader || p.size() < layout.ipHeader + kMinTcpHeader)
        return false;
    // The mask covers the more-fragments bit and the offset but leaves out don't-fragment
    // (0x4000), which is allowed.
    bool fragment = (read16(&p[6]) & 0x3fff) != 0;
    if (read16(&p[2]) != p.size() || fragment || internetChecksum(p.first(layout.ipHeader)) != 0) {
        return false;
    }
    layout.tcpHeader = (size_t{p[layout.ipHeader + 12]} >> 4) * 4;
    uint8_t flags = p[layout.ipHeader + 13];
    return layout.tcpHeader >= kMinTcpHeader && layout.ipHeader + layout.tcpHeader <= p.size() &&
           (flags & (kFlagSyn | kFlagRst)) == 0;
}

// Expects the original headers and this piece's payload to be in place at `s`, as the TCP checksum
// is taken over both.
void fillSegment(uint8_t* s, const TcpLayout& layout, size_t payload, size_t index, bool last,
                 uint16_t segmentSize) {
    const size_t ip = layout.ipHeader;
    const size_t size = ip + layout.tcpHeader + payload;
    put16(s + 2, static_cast<uint16_t>(size));
    // Each piece gets its own IP identification, counted up from the original and wrapping at 16
    // bits.
    put16(s + 4, static_cast<uint16_t>(read16(s + 4) + index));
    put16(s + 10, 0);
    put16(s + 10, internetChecksum({s, ip}));
    // Piece 2 with a segment size of 1400 starts 2800 after the original sequence number.
    put32(s + ip + 4, read32(s + ip + 4) + static_cast<uint32_t>(index * segmentSize));
    // CWR is a one-time signal and stays on the first piece only. FIN and PSH belong after the
    // last byte, so only the last piece keeps them.
    if (index > 0)
        s[ip + 13] &= static_cast<uint8_t>(~kFlagCwr);
    if (!last)
        s[ip + 13] &= static_cast<uint8_t>(~(kFlagPush | kFlagFin));
    // Clears what the host left in the field; the checksum is computed afresh over pseudo-header,
    // header and payload.
    put16(s + ip + kTcpChecksumAt, 0);
    size_t tcpLength = size - ip;
    put16(s + ip + kTcpChecksumAt, checksumOf(pseudoHeaderSum(s, kProtocolTcp, tcpLength) +
                                              onesComplementSum({s + ip, tcpLength})));
}

bool cutTcp(const VirtioNetHeader& header, std::span<const uint8_t> packet, PacketBatch& out) {
    TcpLayout layout;
    if (header.gsoSize == 0 || !readTcpLayout(packet, layout))
        return false;
    const size_t headers = layout.ipHeader + layout.tcpHeader;
    const size_t payload = packet.size() - headers;
    // Rounds up: 3000 bytes at gsoSize 1400 make (3000 + 1399) / 1400 = 3 pieces of 1400, 1400 and
    // 200. Without payload the count is 1, so that the bare headers still go out.
    const size_t count = payload == 0 ? 1 : (payload + header.gsoSize - 1) / header.gsoSize;
    for (size_t i = 0; i < count; ++i) {
        size_t from = i * header.gsoSize;
        size_t part = std::min<size_t>(header.gsoSize, payload - from);
        uint8_t* segment = out.append(headers + part);
        std::memcpy(segment, packet.data(), headers);
        std::memcpy(segment + headers, packet.data() + headers + from, part);
        fillSegment(segment, layout, part, i, i + 1 == count, header.gsoSize);
    }
    return true;
}

}  // namespace

bool splitIntoPackets(std::span<const uint8_t> deviceRead, PacketBatch& out) {
    auto header = readVirtioNetHeader(deviceRead);
    if (!header)
        return false;
    auto packet = deviceRead.subspan(kVirtioNetHeaderBytes);
    // The ECN bit is a modifier on top of the type and would make the comparisons below fail.
    uint8_t type = header->gsoType & static_cast<uint8_t>(~kVirtioGsoEcn);
    if (type == kVirtioGsoNone)
        return passOn(*header, packet, out);
    if (type == kVirtioGsoTcpV4)
        return cutTcp(*header, packet, out);
    return false;
}

}  // namespace quorlin::tunnel
