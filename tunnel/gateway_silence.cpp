#include "tunnel/gateway_silence.h"

namespace quorlin::tunnel {

void GatewaySilence::pingSent() {
    std::lock_guard lock(mu_);
    ++pingsSincePong_;
}

void GatewaySilence::pongReceived(Clock::time_point at) {
    std::lock_guard lock(mu_);
    lastPong_ = at;
    pingsSincePong_ = 0;
}

bool GatewaySilence::hasAnswered() const {
    std::lock_guard lock(mu_);
    return lastPong_.has_value();
}

bool GatewaySilence::isLost(Clock::time_point now) const {
    std::lock_guard lock(mu_);
    return lastPong_ && now - *lastPong_ >= limit_ && pingsSincePong_ >= kUnansweredPingsNeeded;
}

}  // namespace quorlin::tunnel
