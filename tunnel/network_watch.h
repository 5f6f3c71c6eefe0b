#pragma once
// The system's notifications of IPv4 address and route changes: rtnetlink on Linux (routes of
// the tunnel's own protocol number left out, so its own route changes are not news), IP Helper's
// change notifications on Windows.

#include <functional>
#include <memory>

#include "tunnel/host_watch.h"

namespace quorlin::tunnel {

// `changed` runs on a thread of the watch for each notification (bursts are the caller's to
// smooth). Nothing when the system refuses the subscription.
std::unique_ptr<Watch> watchNetworkChanges(std::function<void()> changed);

}  // namespace quorlin::tunnel
