#pragma once
// The wait before a reconnection attempt, behind a seam so that tests move time by hand.

#include <chrono>
#include <stop_token>

namespace quorlin {

class RetryTimer {
  public:
    virtual ~RetryTimer() = default;
    // Waits `delay`, unless `cancel` is requested first; true when it was. Any thread.
    virtual bool wait(std::chrono::milliseconds delay, std::stop_token cancel) = 0;
};

// Waits in real time; lives as long as the process.
RetryTimer& systemRetryTimer();

}  // namespace quorlin
