#pragma once
// A tunnel's byte counters and the rates over them. The relay threads count without a lock;
// stats() samples the rates at most once per window, so that frequent callers see steady
// figures instead of the noise of short intervals.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "tunnel/clock.h"
#include "tunnel/config.h"

namespace quorlin::tunnel {

class TrafficMeter {
  public:
    // `clock` outlives the meter; the first window starts now.
    TrafficMeter(Clock& clock, std::chrono::milliseconds window);

    void countReceived(int64_t bytes) { rxBytes_.fetch_add(bytes); }
    void countSent(int64_t bytes) { txBytes_.fetch_add(bytes); }

    // The totals, and the rates of the last full window ("0 KB/s" until one has passed).
    // Thread-safe.
    Stats stats();

  private:
    Clock& clock_;
    const std::chrono::milliseconds window_;
    const Clock::time_point startTime_;
    std::atomic<int64_t> rxBytes_{0};  // received from the data channel
    std::atomic<int64_t> txBytes_{0};  // read from the adapter

    std::mutex mu_;
    std::optional<Clock::time_point> lastSampleTime_;  // guarded by mu_; empty until sampled
    int64_t lastRxBytes_ = 0;                          // guarded by mu_
    int64_t lastTxBytes_ = 0;                          // guarded by mu_
    std::string lastRxRate_;                           // guarded by mu_
    std::string lastTxRate_;                           // guarded by mu_
};

}  // namespace quorlin::tunnel
