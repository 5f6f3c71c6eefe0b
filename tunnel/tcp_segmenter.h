#pragma once
// Turns what a TUN device opened with virtio-net headers (IFF_VNET_HDR) and TCP segmentation
// offload hands over into ordinary IP packets, as a network card would before they go on the
// wire: a large TCP segment is cut into segments of the header's `gsoSize` payload bytes,
// each with its own IP length, identification and header checksum, its sequence number and a
// complete TCP checksum; CWR stays on the first segment only, PSH and FIN on the last only. A
// packet whose checksum the host left to be completed gets it completed. Anything else is
// passed on unchanged.

#include <span>

#include "tunnel/packet_batch.h"

namespace quorlin::tunnel {

// Appends the packets that `deviceRead` (a virtio-net header and one packet) stands for to
// `out`. False, with nothing appended, when the read is refused: shorter than its headers,
// lengths that disagree, a bad IPv4 header checksum, a segmentation type other than TCP over
// IPv4, or a checksum position outside the packet.
bool splitIntoPackets(std::span<const uint8_t> deviceRead, PacketBatch& out);

}  // namespace quorlin::tunnel
