#pragma once
// Prepares packets for a TUN device opened with virtio-net headers (IFF_VNET_HDR). Consecutive
// TCP segments of one flow are merged into one large segment marked for segmentation offload,
// so the host's network stack receives one buffer for what would have been dozens of packets:
// one TUN write, one TCP receive and one wake-up of the reader instead of one each per
// segment. Everything else is passed on unchanged behind an empty header. The order of
// packets within a flow is kept.
//
// Only plain segments are merged: IPv4 without options, not fragments, ACK with or without
// PSH and no other flag, carrying data, with correct IP and TCP checksums (the merged segment
// is handed over as checksummed already, so a damaged one must not hide inside it).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tunnel/packet_batch.h"
#include "tunnel/virtio_net_header.h"

namespace quorlin::tunnel {

class TcpCoalescer {
  public:
    // Replaces the previous result with the writes for `packets`, in the order they must go
    // out: each a virtio-net header and a packet.
    void prepare(std::span<const PacketView> packets);

    const PacketBatch& writes() const { return writes_; }

  private:
    struct Group {
        std::vector<size_t> members;  // packet indices, the first one's headers are kept
        size_t totalBytes = 0;        // of the merged packet
        size_t segmentSize = 0;       // payload of the first; every later one but the last matches
        uint32_t nextSequence = 0;
        bool open = false;  // may take another segment
    };

    void add(std::span<const PacketView> packets, size_t index);
    Group& newGroup(size_t index);
    void emit(std::span<const PacketView> packets, const Group& group);

    // Reused from call to call, so that a steady flow allocates nothing.
    std::vector<Group> groups_;
    size_t groupsUsed_ = 0;
    PacketBatch writes_;
};

}  // namespace quorlin::tunnel
