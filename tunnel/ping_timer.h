#pragma once
// The keep-alive's wait between pings, behind a seam so that tests move time by hand.

#include <chrono>

#include "platform/stop_signal.h"

namespace quorlin::tunnel {

class PingTimer {
  public:
    virtual ~PingTimer() = default;
    // Waits `delay`, unless `stop` fires first; true when it did. Any thread.
    virtual bool wait(std::chrono::milliseconds delay, const StopSignal& stop) = 0;
};

// Waits in real time; lives as long as the process.
PingTimer& systemPingTimer();

}  // namespace quorlin::tunnel
