#pragma once
// A clock that moves only when the test says so.

#include <mutex>

#include "platform/clock.h"

namespace quorlin::test {

class ManualClock final : public Clock {
  public:
    time_point now() override {
        std::lock_guard lock(mu_);
        return now_;
    }
    void advance(std::chrono::nanoseconds by) {
        std::lock_guard lock(mu_);
        now_ += by;
    }

  private:
    std::mutex mu_;
    time_point now_ = time_point(std::chrono::hours(1));  // guarded by mu_
};

}  // namespace quorlin::test
