/*
 * Parses and builds raw IPv4 packets byte by byte in network order, while addresses are passed
 * around as host-order integers. parseIpv4 is the gate: echoReplyFrom indexes into a packet only
 * after it has accepted the lengths. One checksum routine serves both directions, verifying what
 * arrives and filling in what is sent.
 */
#include "devserver/ipv4_packet.h"

#include <arpa/inet.h>

namespace quorlin::devserver {
namespace {

constexpr size_t kMinHeader = 20;
constexpr size_t kIcmpHeader = 8;
constexpr uint8_t kEchoRequest = 8;
constexpr uint8_t kEchoReply = 0;
constexpr uint8_t kReplyTtl = 64;

uint32_t read32(std::span<const uint8_t> b, size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
           uint32_t{b[at + 3]};
}

void write16(Packet& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v & 0xff);
}

void write32(Packet& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

}  // namespace

uint16_t internetChecksum(std::span<const uint8_t> bytes) {
    uint32_t sum = 0;
    size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2)
        sum += (uint32_t{bytes[i]} << 8) | bytes[i + 1];
    // An odd last byte counts as the high half of a word whose low half is zero.
    if (i < bytes.size())
        sum += uint32_t{bytes[i]} << 8;
    // One fold can carry again: 0x1ffff becomes 0x10000, then 1, and the result is 0xfffe.
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint16_t>(~sum & 0xffff);
}

std::optional<Ipv4Header> parseIpv4(std::span<const uint8_t> packet) {
    if (packet.size() < kMinHeader || (packet[0] >> 4) != 4)
        return std::nullopt;
    Ipv4Header h;
    // The low nibble counts 32-bit words, so 0x45 gives 20 bytes and 0x46 gives 24.
    h.headerLength = size_t{packet[0] & 0x0fu} * 4;
    h.totalLength = (size_t{packet[2]} << 8) | packet[3];
    // Bytes after totalLength are allowed, so callers must cut them off themselves. This check
    // must also precede the checksum, which reads headerLength bytes.
    if (h.headerLength < kMinHeader || h.totalLength < h.headerLength ||
        h.totalLength > packet.size()) {
        return std::nullopt;
    }
    if (internetChecksum(packet.first(h.headerLength)) != 0)
        return std::nullopt;
    h.protocol = packet[9];
    h.source = read32(packet, 12);
    h.destination = read32(packet, 16);
    return h;
}

std::optional<Packet> echoReplyFrom(uint32_t gateway, std::span<const uint8_t> packet) {
    auto h = parseIpv4(packet);
    if (!h || h->destination != gateway || h->protocol != kProtocolIcmp)
        return std::nullopt;
    // Fragments cannot be answered piecewise.
    bool fragmented = (packet[6] & 0x20) != 0 || (((packet[6] & 0x1f) << 8) | packet[7]) != 0;
    // Don't-fragment (0x40) does not count: flag bytes 40 00 pass, while 20 00 and 00 01 are
    // refused.
    if (fragmented)
        return std::nullopt;
    auto icmp = packet.subspan(h->headerLength, h->totalLength - h->headerLength);
    if (icmp.size() < kIcmpHeader || icmp[0] != kEchoRequest || icmp[1] != 0 ||
        internetChecksum(icmp) != 0) {
        return std::nullopt;
    }
    // Options are not copied: a request of 88 bytes with a 24-byte header yields 20 + 64 = 84. The
    // fields not written below stay zero.
    Packet reply(kMinHeader + icmp.size());
    reply[0] = 0x45;
    write16(reply, 2, static_cast<uint16_t>(reply.size()));
    reply[4] = packet[4];  // identification kept, as hosts commonly do
    reply[5] = packet[5];
    reply[8] = kReplyTtl;
    reply[9] = kProtocolIcmp;
    write32(reply, 12, gateway);
    write32(reply, 16, h->source);
    // Must follow the other header fields, and relies on bytes 10 and 11 still being zero.
    write16(reply, 10, internetChecksum(std::span(reply).first(kMinHeader)));
    std::copy(icmp.begin(), icmp.end(), reply.begin() + kMinHeader);
    reply[kMinHeader] = kEchoReply;
    // The copied request checksum has to be cleared before the new sum is taken over it.
    write16(reply, kMinHeader + 2, 0);
    write16(reply, kMinHeader + 2, internetChecksum(std::span(reply).subspan(kMinHeader)));
    return reply;
}

std::optional<uint32_t> parseIpv4Address(const std::string& text) {
    in_addr addr{};
    if (inet_pton(AF_INET, text.c_str(), &addr) != 1)
        return std::nullopt;
    return ntohl(addr.s_addr);
}

std::string formatIpv4Address(uint32_t address) {
    in_addr addr{};
    addr.s_addr = htonl(address);
    char buf[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &addr, buf, sizeof buf);
    return buf;
}

}  // namespace quorlin::devserver
