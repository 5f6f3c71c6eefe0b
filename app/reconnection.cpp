#include "app/reconnection.h"

namespace quorlin {
namespace {

// Waits `delay` on `timer`; false when `cancel` ended the wait, true when the delay passed or
// `shortener` cut the wait short.
bool waitOut(RetryTimer& timer, std::chrono::milliseconds delay, std::stop_token cancel,
             WaitShortener* shortener) {
    if (shortener == nullptr)
        return !timer.wait(delay, cancel) && !cancel.stop_requested();
    std::stop_source wait;
    std::stop_callback forward(cancel, [&wait] { wait.request_stop(); });
    shortener->hold(wait);
    timer.wait(delay, wait.get_token());
    shortener->release();
    return !cancel.stop_requested();
}

}  // namespace

ReconnectEnd runReconnection(const Backoff& backoff, RetryTimer& timer, int firstAttempt,
                             int attemptLimit, std::stop_token cancel, const ReconnectSteps& steps,
                             WaitShortener* shortener) {
    for (int attempt = firstAttempt; attempt <= attemptLimit; ++attempt) {
        if (cancel.stop_requested())
            return ReconnectEnd::Cancelled;
        auto wait = backoff.delayBefore(attempt);
        if (steps.waiting)
            steps.waiting(attempt, wait);
        if (!waitOut(timer, wait, cancel, shortener))
            return ReconnectEnd::Cancelled;
        AttemptResult result = steps.attempt(attempt);
        if (cancel.stop_requested())
            return ReconnectEnd::Cancelled;
        if (result == AttemptResult::Connected)
            return ReconnectEnd::Reconnected;
        if (result == AttemptResult::Final)
            return ReconnectEnd::Ended;
    }
    return ReconnectEnd::GaveUp;
}

}  // namespace quorlin
