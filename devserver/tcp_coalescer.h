#pragma once
// Prepares packets for a TUN device opened with virtio-net headers (IFF_VNET_HDR). Consecutive
// TCP segments of one flow are merged into one large segment marked for segmentation offload,
// so the host's network stack receives one buffer for what would have been dozens of packets:
// one TUN write, one TCP receive and one wake-up of the reader instead of one each per
// segment. Everything else is passed on unchanged behind an empty header. The order of
// packets within a flow is kept.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "devserver/ipv4_packet.h"

namespace quorlin::devserver {

// struct virtio_net_hdr, as the TUN device reads it in front of every packet.
inline constexpr size_t kVirtioNetHeaderBytes = 10;

class TcpCoalescer {
  public:
    struct Write {
        size_t offset = 0;  // into bytes()
        size_t size = 0;    // header and packet
    };

    // Replaces the previous result with the writes for `packets`, in the order they must go out.
    void prepare(std::span<const Packet> packets);

    const std::vector<Write>& writes() const { return writes_; }
    const uint8_t* bytes() const { return bytes_.data(); }

  private:
    struct Group {
        std::vector<size_t> members;  // packet indices, the first one's headers are kept
        size_t totalBytes = 0;        // of the merged packet
        size_t segmentSize = 0;       // payload of the first; every later one but the last matches
        uint32_t nextSequence = 0;
        bool open = false;  // may take another segment
    };

    void add(std::span<const Packet> packets, size_t index);
    Group& newGroup(size_t index);
    void emit(std::span<const Packet> packets, const Group& group);

    // Reused from call to call, so that a steady flow allocates nothing.
    std::vector<Group> groups_;
    size_t groupsUsed_ = 0;
    std::vector<uint8_t> bytes_;
    std::vector<Write> writes_;
};

}  // namespace quorlin::devserver
