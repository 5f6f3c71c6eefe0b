// The TUN offload helpers on packets of any shape. The first byte picks the direction:
//   even: the rest is what the TUN hands over (a virtio-net header and a packet); the segmenter
//         must refuse it, pass a read with nothing to do on as it came, complete a checksum
//         in place, or cut a large segment into IPv4 packets whose lengths and header
//         checksums hold.
//   odd:  the rest is a list of packets (2-byte big-endian length, then the bytes) from the
//         gateway; the coalescer's writes, cut up again by the segmenter, must carry exactly the
//         segments that went in: the same flows, sequence numbers, acknowledgements, windows,
//         flags and payload, each once, and every other packet unchanged.

#include <algorithm>
#include <map>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tunnel/internet_checksum.h"
#include "tunnel/packet_batch.h"
#include "tunnel/tcp_coalescer.h"
#include "tunnel/tcp_segmenter.h"
#include "tunnel/virtio_net_header.h"

using namespace quorlin;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kMaxPackets = 64;

uint16_t be16(const uint8_t* at) {
    return static_cast<uint16_t>((at[0] << 8) | at[1]);
}

// IPv4 with a header that fits, its total length equal to the bytes, carrying TCP whose header
// fits too: the header and payload offsets.
struct TcpLayout {
    size_t ipHeader = 0;
    size_t tcpHeader = 0;
};
bool tcpLayoutOf(tunnel::PacketView packet, TcpLayout& layout) {
    if (packet.size() < 20 || (packet[0] >> 4) != 4 || packet[9] != 6)
        return false;
    layout.ipHeader = size_t{packet[0] & 0x0fu} * 4;
    if (layout.ipHeader < 20 || be16(&packet[2]) != packet.size() ||
        packet.size() < layout.ipHeader + 20)
        return false;
    layout.tcpHeader = size_t{packet[layout.ipHeader + 12]} / 16 * 4;
    return layout.tcpHeader >= 20 && packet.size() >= layout.ipHeader + layout.tcpHeader;
}

// What a segment means to the receiver, leaving out what offload may rewrite (IP
// identification, checksums, TTL and TOS): addresses, ports, sequence, acknowledgement, flags,
// window, TCP options and payload. Any other packet is itself.
Bytes meaningOf(tunnel::PacketView packet) {
    TcpLayout layout;
    if (!tcpLayoutOf(packet, layout))
        return Bytes(packet.begin(), packet.end());
    Bytes meaning{'T'};
    meaning.insert(meaning.end(), packet.begin() + 12, packet.begin() + 20);  // addresses
    const uint8_t* tcp = packet.data() + layout.ipHeader;
    // Ports to window; the checksum and the urgent pointer are left out (URG segments are
    // never merged, and without URG the pointer means nothing).
    meaning.insert(meaning.end(), tcp, tcp + 16);
    meaning.insert(meaning.end(), tcp + 20, packet.data() + packet.size());
    return meaning;
}

void segmentDeviceRead(const uint8_t* data, size_t size) {
    tunnel::PacketBatch out;
    if (!tunnel::splitIntoPackets({data, size}, out)) {
        fuzz::require(out.empty(), "a refused read appends nothing");
        return;
    }
    auto header = tunnel::readVirtioNetHeader({data, size});
    fuzz::require(header.has_value(), "a taken read has a virtio-net header");
    bool cut = (header->gsoType & ~tunnel::kVirtioGsoEcn) != tunnel::kVirtioGsoNone;
    if (!cut && (header->flags & tunnel::kVirtioNeedsChecksum) == 0) {
        tunnel::PacketView packet{data + tunnel::kVirtioNetHeaderBytes,
                                  size - tunnel::kVirtioNetHeaderBytes};
        fuzz::require(out.count() == 1 && std::ranges::equal(out[0], packet),
                      "a read with nothing to do is passed on as it came");
        return;
    }
    if (!cut) {
        fuzz::require(out.count() == 1 && out[0].size() == size - tunnel::kVirtioNetHeaderBytes,
                      "a checksum to complete leaves one packet of the same length");
        return;
    }
    for (size_t i = 0; i < out.count(); ++i) {
        tunnel::PacketView packet = out[i];
        fuzz::require(packet.size() >= 20 && (packet[0] >> 4) == 4,
                      "a large segment is cut into IPv4 packets");
        size_t ipHeader = size_t{packet[0] & 0x0fu} * 4;
        fuzz::require(ipHeader >= 20 && ipHeader <= packet.size() &&
                          be16(&packet[2]) == packet.size() &&
                          tunnel::internetChecksum(packet.first(ipHeader)) == 0,
                      "every segment has a header, a length and a header checksum that hold");
    }
}

std::vector<Bytes> packetsOf(const uint8_t* data, size_t size) {
    std::vector<Bytes> packets;
    size_t at = 0;
    while (at + 2 <= size && packets.size() < kMaxPackets) {
        size_t length = std::min<size_t>(be16(data + at), size - at - 2);
        packets.emplace_back(data + at + 2, data + at + 2 + length);
        at += 2 + length;
    }
    return packets;
}

void coalesceAndSplit(const uint8_t* data, size_t size) {
    std::vector<Bytes> packets = packetsOf(data, size);
    std::vector<tunnel::PacketView> views(packets.begin(), packets.end());
    tunnel::TcpCoalescer coalescer;
    coalescer.prepare(views);

    std::map<Bytes, int> owed;
    for (const Bytes& packet : packets)
        ++owed[meaningOf(packet)];
    tunnel::PacketBatch split;
    const tunnel::PacketBatch& writes = coalescer.writes();
    for (size_t i = 0; i < writes.count(); ++i) {
        tunnel::PacketView write = writes[i];
        auto header = tunnel::readVirtioNetHeader(write);
        fuzz::require(header.has_value(), "every write starts with a virtio-net header");
        if (header->gsoType == tunnel::kVirtioGsoNone && header->flags == 0) {
            --owed[meaningOf(write.subspan(tunnel::kVirtioNetHeaderBytes))];
            continue;
        }
        split.clear();
        fuzz::require(tunnel::splitIntoPackets(write, split),
                      "a merged segment is one the segmenter takes");
        for (size_t s = 0; s < split.count(); ++s)
            --owed[meaningOf(split[s])];
    }
    for (const auto& [meaning, count] : owed)
        fuzz::require(count == 0, "the writes carry every packet once, and nothing else");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    if (data[0] % 2 == 0)
        segmentDeviceRead(data + 1, size - 1);
    else
        coalesceAndSplit(data + 1, size - 1);
    return 0;
}
