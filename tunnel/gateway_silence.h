#pragma once
// Whether the gateway behind the data channel has gone silent: a channel that answered a ping
// once and then let the pings go unanswered for the limit is a lost link, even while its
// connection stays open. A gateway that never answered pings is never judged by them (it may
// simply not answer). Times come from the caller's clock. Thread-safe: the reader thread hands
// in pongs while the keep-alive and reaction threads ask.

#include <chrono>
#include <mutex>
#include <optional>

#include "platform/clock.h"

namespace quorlin::tunnel {

class GatewaySilence {
  public:
    explicit GatewaySilence(std::chrono::milliseconds limit) : limit_(limit) {}

    // Call just before a keep-alive ping goes out.
    void pingSent();
    // Every pong, whichever ping it answers.
    void pongReceived(Clock::time_point at);

    // True once any pong has come.
    bool hasAnswered() const;
    // True when the channel has answered before, no pong came for the limit, and pings went
    // out in that time: the silence is the gateway's, not a pause of the client's own (a
    // sleeping machine or a stalled thread sends no pings).
    bool isLost(Clock::time_point now) const;

  private:
    // Pings since the last pong that the silence needs before it counts.
    static constexpr int kUnansweredPingsNeeded = 2;

    const std::chrono::milliseconds limit_;
    mutable std::mutex mu_;
    std::optional<Clock::time_point> lastPong_;  // guarded by mu_, like the count
    int pingsSincePong_ = 0;
};

}  // namespace quorlin::tunnel
