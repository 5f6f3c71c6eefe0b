#pragma once
// A one-shot stop signal: firing it wakes every waiter; firing it again does nothing.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quorlin {

class StopSignal {
  public:
    // Returns true for the call that fired it, false when it had fired already.
    bool fire() {
        std::lock_guard lock(mu_);
        if (fired_)
            return false;
        fired_ = true;
        cv_.notify_all();
        return true;
    }

    bool fired() const {
        std::lock_guard lock(mu_);
        return fired_;
    }

    // Waits until fired or until `timeout` has passed; true when fired.
    template <typename Rep, typename Period>
    bool waitFor(std::chrono::duration<Rep, Period> timeout) const {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, timeout, [&] { return fired_; });
    }

  private:
    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    bool fired_ = false;  // guarded by mu_
};

}  // namespace quorlin
