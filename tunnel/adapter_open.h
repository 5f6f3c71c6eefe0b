#pragma once
// The adapter step of bring-up: a new adapter of that name, else the existing one.

#include <memory>
#include <string>

#include "tunnel/packet_device.h"
#include "tunnel/wording.h"

namespace quorlin::tunnel {

// Fails with the wording's adapter sentence, the driver's reason after it, when neither works
// (an adapter another process holds: the wording's words for that, the driver's inside them).
Result<std::unique_ptr<PacketDevice>> createOrOpenAdapter(PacketDeviceOpener& devices,
                                                          const std::string& name,
                                                          const Wording& wording);

}  // namespace quorlin::tunnel
