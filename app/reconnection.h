#pragma once
// The reconnection loop of a lost link: wait, attempt, and again with longer waits, until an
// attempt brings the tunnel back, one ends the session for good (a block, a refused token),
// the loop is called off, or the attempts run out. What an attempt does is the caller's.

#include <chrono>
#include <functional>
#include <stop_token>

#include "app/backoff.h"
#include "app/retry_timer.h"

namespace quorlin {

inline constexpr int kReconnectAttemptLimit = 10;
// A link brought back that dies sooner than this after coming back, having received nothing
// from the gateway, counts as a failed attempt (a gateway that accepts the channel and closes
// it at once): the next run goes on from the attempt after it, so the waits still grow and the
// limit still holds. The longest wait.
inline constexpr std::chrono::seconds kReconnectSettleTime{30};

// What one attempt came to.
enum class AttemptResult {
    Connected,  // the tunnel is up again
    Retry,      // a failure that may pass (no answer, the server busy, the channel refused)
    Final,      // the session is over (its reaction has run); no further attempt
};

// How the loop ended.
enum class ReconnectEnd { Reconnected, Ended, Cancelled, GaveUp };

struct ReconnectSteps {
    // Before the wait for attempt `attempt` (from 1), with the wait chosen for it.
    std::function<void(int attempt, std::chrono::milliseconds wait)> waiting;
    std::function<AttemptResult(int attempt)> attempt;
};

// What may end a wait before its time without ending the loop: the attempt then comes at once,
// with the number it would have had.
class WaitShortener {
  public:
    virtual ~WaitShortener() = default;
    // From hold to release it may request a stop on `wait`; from any thread.
    virtual void hold(std::stop_source wait) = 0;
    virtual void release() = 0;
};

// Runs the loop on the calling thread, from attempt `firstAttempt` (1 for a new loss) to
// `attemptLimit`; a first attempt past the limit gives up at once. `cancel` ends it at the next
// wait or between attempts; an attempt under way is the caller's to call off. A `shortener`
// (none: each wait runs its course) may end any wait early.
ReconnectEnd runReconnection(const Backoff& backoff, RetryTimer& timer, int firstAttempt,
                             int attemptLimit, std::stop_token cancel, const ReconnectSteps& steps,
                             WaitShortener* shortener = nullptr);

}  // namespace quorlin
