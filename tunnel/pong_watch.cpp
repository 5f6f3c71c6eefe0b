#include "tunnel/pong_watch.h"

namespace quorlin::tunnel {

void PongWatch::expect(std::string_view payload) {
    std::lock_guard lock(mu_);
    expected_ = payload;
    waiting_ = true;
    answered_ = false;
}

void PongWatch::pongReceived(std::string_view payload) {
    std::lock_guard lock(mu_);
    if (!waiting_ || payload != expected_)
        return;
    answered_ = true;
    changed_.notify_all();
}

PongOutcome PongWatch::waitFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    changed_.wait_for(lock, limit, [&] { return answered_ || cancelled_; });
    waiting_ = false;
    if (cancelled_)
        return PongOutcome::Cancelled;
    return answered_ ? PongOutcome::Answered : PongOutcome::Missed;
}

void PongWatch::cancel() {
    std::lock_guard lock(mu_);
    cancelled_ = true;
    changed_.notify_all();
}

}  // namespace quorlin::tunnel
