#include "app/retry_timer.h"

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
        // Wakes early only through the stop request; nothing else notifies.
        woken.wait_for(lock, cancel, delay, [] { return false; });
        return cancel.stop_requested();
    }
};

}  // namespace

RetryTimer& systemRetryTimer() {
    static SteadyRetryTimer timer;
    return timer;
}

}  // namespace quorlin
