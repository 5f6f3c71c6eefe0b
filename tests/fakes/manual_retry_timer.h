#pragma once
// A RetryTimer on a manual clock: each wait is recorded and moves the clock on by its delay.
// Free-running (the default), a wait ends at once; held, it ends when the test releases it or
// the wait is cancelled. Thread-safe.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "app/retry_timer.h"
#include "tests/fakes/manual_clock.h"

namespace quorlin::test {

class ManualRetryTimer final : public RetryTimer {
  public:
    bool wait(std::chrono::milliseconds delay, std::stop_token cancel) override {
        std::unique_lock lock(mu_);
        delays_.push_back(delay);
        changed_.notify_all();
        if (held_) {
            // In slices and bounded: a stop whose wake-up is lost (seen under Wine) is still
            // seen, and a test that never releases fails instead of hanging.
            const auto until = std::chrono::steady_clock::now() + kHeldLimit;
            while (released_ == 0 && !cancel.stop_requested() &&
                   std::chrono::steady_clock::now() < until)
                changed_.wait_for(lock, cancel, std::chrono::milliseconds(20),
                                  [&] { return released_ > 0; });
            if (cancel.stop_requested())
                return true;
            if (released_ > 0)
                --released_;
        }
        clock.advance(delay);
        return cancel.stop_requested();
    }

    // From now on each wait blocks until release().
    void hold() {
        std::lock_guard lock(mu_);
        held_ = true;
    }
    // Lets one held wait end.
    void release() {
        std::lock_guard lock(mu_);
        ++released_;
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

    ManualClock clock;  // moved on by every wait that ends with its delay passed

  private:
    static constexpr std::chrono::seconds kHeldLimit{30};

    std::mutex mu_;
    std::condition_variable_any changed_;
    std::vector<std::chrono::milliseconds> delays_;  // guarded by mu_
    bool held_ = false;                              // guarded by mu_
    int released_ = 0;                               // guarded by mu_
};

}  // namespace quorlin::test
