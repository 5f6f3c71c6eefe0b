#include "tunnel/round_trip.h"

namespace quorlin::tunnel {

void RoundTripSmoother::add(microseconds sample) {
    if (sample < microseconds(0))
        sample = microseconds(0);
    figure_.smoothed =
        figure_.samples == 0 ? sample : figure_.smoothed + (sample - figure_.smoothed) / 8;
    figure_.last = sample;
    ++figure_.samples;
}

std::optional<RoundTrip> RoundTripSmoother::current() const {
    if (figure_.samples == 0)
        return std::nullopt;
    return figure_;
}

void RoundTripMeter::pingSent(std::string_view payload, time_point at) {
    std::lock_guard lock(mu_);
    waitingSince_ = at;
    waitingPayload_.assign(payload);
}

void RoundTripMeter::pingFailed() {
    std::lock_guard lock(mu_);
    waitingSince_.reset();
}

void RoundTripMeter::pongReceived(std::string_view payload, time_point at) {
    std::lock_guard lock(mu_);
    if (!waitingSince_ || payload != waitingPayload_)
        return;
    smoother_.add(std::chrono::duration_cast<microseconds>(at - *waitingSince_));
    waitingSince_.reset();
}

std::optional<RoundTrip> RoundTripMeter::current() const {
    std::lock_guard lock(mu_);
    return smoother_.current();
}

}  // namespace quorlin::tunnel
