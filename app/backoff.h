#pragma once
// The waits between reconnection attempts: 1 s before the first, doubling up to 30 s. Each wait
// is shortened by a random part of up to a fifth, so that the clients of a server that went
// away do not all come back in the same instant; no wait is ever longer than the ceiling.

#include <chrono>
#include <functional>

namespace quorlin {

struct BackoffPolicy {
    std::chrono::milliseconds first{1000};
    std::chrono::milliseconds ceiling{30000};
    double jitter = 0.2;  // the largest share of a wait that chance takes off
};

class Backoff {
  public:
    // `random` gives numbers in [0, 1); it is called once per wait, from one thread at a time.
    Backoff(BackoffPolicy policy, std::function<double()> random);

    // The wait before attempt `attempt` (counted from 1) without chance: first·2^(attempt-1),
    // at most the ceiling.
    std::chrono::milliseconds nominalBefore(int attempt) const;
    // The wait before attempt `attempt`: the nominal wait less up to `jitter` of it.
    std::chrono::milliseconds delayBefore(int attempt) const;

  private:
    BackoffPolicy policy_;
    std::function<double()> random_;
};

// Numbers in [0, 1) from a generator seeded by the system; safe from any thread.
std::function<double()> systemJitterSource();

}  // namespace quorlin
