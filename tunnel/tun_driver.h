#pragma once
// The Linux packet devices: layer-3 TUN devices (IFF_TUN | IFF_NO_PI) through /dev/net/tun.
//
// create makes a new, non-persistent device, so it vanishes with its last descriptor (also when
// the process dies); open attaches to an existing persistent device, which stays after the
// device object is gone. start puts the descriptor into non-blocking mode.

#include <memory>

#include "tunnel/packet_device.h"

namespace quorlin::tunnel {

std::unique_ptr<PacketDeviceOpener> makeTunDeviceOpener();

}  // namespace quorlin::tunnel
