#pragma once
// What a running tunnel hears of the host while it is up: its network changed (an address or
// a route came or went), or it woke from sleep. Either may mean that a LAN was joined or left
// and that the data channel's connection died without a word.

#include <functional>
#include <memory>

namespace quorlin::tunnel {

// One running subscription. Destroying it ends it: when the destructor returns, no callback
// runs any more and every thread of the watch has been joined.
class Watch {
  public:
    virtual ~Watch() = default;
};

struct HostEvents {
    std::function<void()> networkChanged;
    std::function<void()> resumed;
};

class HostWatcher {
  public:
    virtual ~HostWatcher() = default;
    // Starts watching. The callbacks run on threads of the watch, at any time until it is
    // destroyed, and must return quickly. Never fails: what the system does not offer (no
    // system bus, a notification the system refuses) is left out quietly.
    virtual std::unique_ptr<Watch> watch(HostEvents events) = 0;
};

// This system's network notifications (network_watch.h) and wake-ups (power_watch.h).
std::unique_ptr<HostWatcher> makeSystemHostWatcher();

}  // namespace quorlin::tunnel
