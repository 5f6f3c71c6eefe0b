#pragma once
// The Linux packet devices: layer-3 TUN devices (IFF_TUN | IFF_NO_PI) through /dev/net/tun.
//
// create makes a new, non-persistent device, so it vanishes with its last descriptor (also when
// the process dies); open attaches to an existing persistent device, which stays after the
// device object is gone. start puts the descriptor into non-blocking mode.
//
// With offloads (the default) the device is opened with virtio-net headers and TCP
// segmentation and checksum offload: the host hands over large TCP segments, which the device
// cuts into packets no larger than the adapter's MTU before readPacket returns them one by one,
// and the TCP segments of one flow written in one go are merged before they reach the host
// (writePacket holds, flushWrites passes on). A kernel that refuses the offloads gets the plain
// device, one packet per read and per write, with the same packets in and out.

#include <memory>

#include "tunnel/packet_device.h"

namespace quorlin::tunnel {

// TUNSETOFFLOAD flags to ask for; kTunNoOffloads for the plain device.
inline constexpr unsigned kTunNoOffloads = 0;
inline constexpr unsigned kTunTcpOffloads = 0x01 | 0x02;  // TUN_F_CSUM | TUN_F_TSO4

std::unique_ptr<PacketDeviceOpener> makeTunDeviceOpener(unsigned offloads = kTunTcpOffloads);

}  // namespace quorlin::tunnel
