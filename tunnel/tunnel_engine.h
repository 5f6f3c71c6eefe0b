#pragma once
// What the application asks of the tunnel engine: one tunnel at a time, started from a Config,
// stopped, and asked for its traffic figures. Every call may come from any thread; the engine
// serialises them. See engine.h for the engine itself.

#include <memory>

#include "platform/result.h"
#include "tunnel/config.h"
#include "tunnel/running_tunnel.h"

namespace quorlin::tunnel {

class TunnelEngine {
  public:
    virtual ~TunnelEngine() = default;
    // Returns the running tunnel when there is one (the new configuration is then ignored);
    // otherwise applies the defaults (withDefaults) and brings a new tunnel up. A bring-up
    // error comes back wrapped in the wording's start-failed words: "<words>: <reason>".
    virtual Result<std::shared_ptr<RunningTunnel>> start(Config cfg) = 0;
    // Closes the running tunnel, if any, and empties the slot. Never fails.
    virtual Result<void> stop() = 0;
    // The running tunnel's figures, or zeros with "0 KB/s" rates.
    virtual Stats currentStats() = 0;
};

}  // namespace quorlin::tunnel
