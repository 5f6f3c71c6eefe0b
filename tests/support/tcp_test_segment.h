#pragma once
// TCP-over-IPv4 packets written by hand for the offload tests, with checksums computed here
// (byte by byte, independent of the tunnel's own code), so that a wrong sum or field there
// shows.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorlin::test {

using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t kFin = 0x01;
inline constexpr uint8_t kSyn = 0x02;
inline constexpr uint8_t kRst = 0x04;
inline constexpr uint8_t kPsh = 0x08;
inline constexpr uint8_t kAck = 0x10;
inline constexpr uint8_t kUrg = 0x20;
inline constexpr uint8_t kEce = 0x40;
inline constexpr uint8_t kCwr = 0x80;

inline uint16_t get16(const Bytes& b, size_t at) {
    return static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
}

inline uint32_t get32(const Bytes& b, size_t at) {
    return (uint32_t{get16(b, at)} << 16) | get16(b, at + 2);
}

inline void set16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}

inline void set32(Bytes& b, size_t at, uint32_t v) {
    set16(b, at, static_cast<uint16_t>(v >> 16));
    set16(b, at + 2, static_cast<uint16_t>(v));
}

// The RFC 1071 sum of bytes [from, to), not complemented; `extra` is added before folding.
inline uint16_t foldedSum(const Bytes& b, size_t from, size_t to, uint32_t extra = 0) {
    uint32_t sum = extra;
    for (size_t i = from; i < to; i += 2)
        sum += (uint32_t{b[i]} << 8) | (i + 1 < to ? b[i + 1] : 0);
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint16_t>(sum);
}

inline size_t ipHeaderBytes(const Bytes& p) {
    return size_t{p[0] & 0x0fu} * 4;
}

inline uint32_t pseudoSum(const Bytes& p, size_t tcpLength) {
    return get16(p, 12) + get16(p, 14) + get16(p, 16) + get16(p, 18) + 6u +
           static_cast<uint32_t>(tcpLength);
}

// True when the IP header checksum and the TCP checksum over the pseudo-header hold.
inline bool ipChecksumHolds(const Bytes& p) {
    return foldedSum(p, 0, ipHeaderBytes(p)) == 0xffff;
}
inline bool tcpChecksumHolds(const Bytes& p) {
    size_t ip = ipHeaderBytes(p);
    return foldedSum(p, ip, p.size(), pseudoSum(p, p.size() - ip)) == 0xffff;
}

struct Seg {
    uint16_t sourcePort = 40000;
    uint32_t seq = 1000;
    size_t payload = 1000;
    uint8_t flags = kAck;
    uint8_t ttl = 64;
    uint32_t ack = 77;
    uint16_t id = 0x1234;
    Bytes ipOptions{};                                   // a multiple of 4 bytes
    Bytes options{1, 1, 8, 10, 0, 0, 0, 5, 0, 0, 0, 9};  // NOP NOP timestamps
    uint8_t fill = 0;                                    // payload bytes are fill, fill+1, ...
    uint32_t source = 0x0a08000a;                        // 10.8.0.10
    uint32_t destination = 0x0a080001;                   // 10.8.0.1
    uint16_t destinationPort = 5201;
    uint16_t window = 502;
    const uint8_t* data = nullptr;  // the payload's bytes, instead of the counting fill
};

// source:sourcePort -> destination:destinationPort, don't fragment, with correct checksums.
inline Bytes tcpSegment(const Seg& s) {
    size_t ip = 20 + s.ipOptions.size();
    size_t tcp = 20 + s.options.size();
    Bytes p(ip + tcp + s.payload);
    p[0] = static_cast<uint8_t>(0x40 | (ip / 4));
    set16(p, 2, static_cast<uint16_t>(p.size()));
    set16(p, 4, s.id);
    p[6] = 0x40;
    p[8] = s.ttl;
    p[9] = 6;
    set32(p, 12, s.source);
    set32(p, 16, s.destination);
    std::copy(s.ipOptions.begin(), s.ipOptions.end(), p.begin() + 20);
    set16(p, 10, static_cast<uint16_t>(~foldedSum(p, 0, ip)));
    set16(p, ip, s.sourcePort);
    set16(p, ip + 2, s.destinationPort);
    set32(p, ip + 4, s.seq);
    set32(p, ip + 8, s.ack);
    p[ip + 12] = static_cast<uint8_t>((tcp / 4) << 4);
    p[ip + 13] = s.flags;
    set16(p, ip + 14, s.window);
    std::copy(s.options.begin(), s.options.end(), p.begin() + ip + 20);
    for (size_t i = 0; i < s.payload; ++i)
        p[ip + tcp + i] = s.data != nullptr ? s.data[i] : static_cast<uint8_t>(s.fill + i);
    set16(p, ip + 16,
          static_cast<uint16_t>(~foldedSum(p, ip, p.size(), pseudoSum(p, tcp + s.payload))));
    return p;
}

inline Bytes tcpPayloadOf(const Bytes& p) {
    size_t headers = ipHeaderBytes(p) + (p[ipHeaderBytes(p) + 12] >> 4) * 4;
    return {p.begin() + headers, p.end()};
}

}  // namespace quorlin::test
