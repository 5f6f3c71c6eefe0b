#pragma once
// The Linux driver: layer-3 TUN devices (IFF_TUN | IFF_NO_PI) through /dev/net/tun.
//
// createAdapter makes a new, non-persistent device, so it vanishes with its last handle (also
// when the process dies); openAdapter attaches to an existing persistent device, which stays
// after closeAdapter. A session uses the adapter's descriptor in non-blocking mode; at most one
// received packet and one send slot are outstanding at a time (one reader, one writer).

#include <memory>

#include "tunnel/driver.h"

namespace quorlin::tunnel {

std::unique_ptr<Driver> makeTunDriver();

}  // namespace quorlin::tunnel
