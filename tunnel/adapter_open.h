#pragma once
// The adapter step of bring-up: a new adapter of that name, else the existing one.

#include <memory>
#include <string>

#include "tunnel/packet_device.h"

namespace quorlin::tunnel {

// Fails with the user's message, the driver's reason after it, when neither works.
Result<std::unique_ptr<PacketDevice>> createOrOpenAdapter(PacketDeviceOpener& devices,
                                                          const std::string& name);

}  // namespace quorlin::tunnel
