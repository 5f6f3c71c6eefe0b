#include "app/retry_timer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quorlin {
namespace {

class SteadyRetryTimer final : public RetryTimer {
  public:
    bool wait(std::chrono::milliseconds delay, std::stop_token cancel) override {
        std::mutex mu;
        std::condition_variable_any woken;
        std::unique_lock lock(mu);
        // Wakes early through the stop request. In slices, so that a stop whose wake-up is
        // lost (seen under Wine) still ends the wait within one slice.
        const auto until = std::chrono::steady_clock::now() + delay;
        while (!cancel.stop_requested()) {
            auto left = until - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero())
                break;
            woken.wait_for(lock, cancel,
                           std::min<std::chrono::steady_clock::duration>(left, kSlice),
                           [] { return false; });
        }
        return cancel.stop_requested();
    }

  private:
    static constexpr std::chrono::milliseconds kSlice{100};
};

}  // namespace

RetryTimer& systemRetryTimer() {
    static SteadyRetryTimer timer;
    return timer;
}

}  // namespace quorlin
