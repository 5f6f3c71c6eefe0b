#pragma once
// A monotonic clock for the rate windows, replaceable in tests.

#include <chrono>

namespace quorlin {

class Clock {
  public:
    using time_point = std::chrono::steady_clock::time_point;
    virtual ~Clock() = default;
    virtual time_point now() = 0;
};

// The steady clock of the system; lives as long as the process.
Clock& systemClock();

}  // namespace quorlin
