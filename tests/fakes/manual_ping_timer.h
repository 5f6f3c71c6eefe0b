#pragma once
// A PingTimer on a manual clock: each wait is recorded and held until the test releases it,
// which moves the clock on by the wait's delay. A stop ends a held wait. Thread-safe.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "tests/fakes/manual_clock.h"
#include "tunnel/ping_timer.h"

namespace quorlin::test {

class ManualPingTimer final : public tunnel::PingTimer {
  public:
    bool wait(std::chrono::milliseconds delay, const StopSignal& stop) override {
        std::unique_lock lock(mu_);
        delays_.push_back(delay);
        changed_.notify_all();
        // In slices and bounded: the stop has no wake-up of ours, and a test that never
        // releases fails instead of hanging.
        const auto until = std::chrono::steady_clock::now() + kHeldLimit;
        while (released_ == 0) {
            if (stop.fired() || std::chrono::steady_clock::now() >= until)
                return true;
            changed_.wait_for(lock, std::chrono::milliseconds(10));
        }
        --released_;
        clock.advance(delay);
        return false;
    }

    // Lets `count` held waits end.
    void release(int count = 1) {
        std::lock_guard lock(mu_);
        released_ += count;
        changed_.notify_all();
    }
    // Waits (at most `limit`) until `count` waits have begun.
    bool waitForWaits(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mu_);
        return changed_.wait_for(lock, limit, [&] { return delays_.size() >= count; });
    }
    std::vector<std::chrono::milliseconds> delays() {
        std::lock_guard lock(mu_);
        return delays_;
    }

    ManualClock clock;  // moved on by every released wait

  private:
    static constexpr std::chrono::seconds kHeldLimit{30};

    std::mutex mu_;
    std::condition_variable changed_;
    std::vector<std::chrono::milliseconds> delays_;  // guarded by mu_
    int released_ = 0;                               // guarded by mu_
};

}  // namespace quorlin::test
