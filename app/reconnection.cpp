#include "app/reconnection.h"

namespace quorlin {

ReconnectEnd runReconnection(const Backoff& backoff, RetryTimer& timer, int firstAttempt,
                             int attemptLimit, std::stop_token cancel,
                             const ReconnectSteps& steps) {
    for (int attempt = firstAttempt; attempt <= attemptLimit; ++attempt) {
        if (cancel.stop_requested())
            return ReconnectEnd::Cancelled;
        auto wait = backoff.delayBefore(attempt);
        if (steps.waiting)
            steps.waiting(attempt, wait);
        if (timer.wait(wait, cancel) || cancel.stop_requested())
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
