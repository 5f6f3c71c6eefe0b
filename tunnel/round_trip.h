#pragma once
// Round trips of the data channel's keep-alive pings. A ping's time is taken as it goes out;
// the pong that echoes its payload closes the sample. The figure is smoothed the way TCP
// smooths its round-trip time (RFC 6298, alpha = 1/8): the first sample is taken as it is,
// each later one moves the figure by an eighth of the difference,
//     smoothed = smoothed + (sample - smoothed) / 8,
// so one slow pong shows without throwing the figure about.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quorlin::tunnel {

using std::chrono::microseconds;

struct RoundTrip {
    microseconds smoothed{0};
    microseconds last{0};
    int64_t samples = 0;
};

// The smoothing alone; not thread-safe.
class RoundTripSmoother {
  public:
    void add(microseconds sample);
    // Empty until the first sample.
    std::optional<RoundTrip> current() const;

  private:
    RoundTrip figure_;
};

// Pairs pings with their pongs. Thread-safe: the writer of pings and the reader of pongs call
// it from their own threads, anyone may read the figure.
class RoundTripMeter {
  public:
    using time_point = std::chrono::steady_clock::time_point;

    // A newer ping replaces one still waiting for its pong: that one is taken as lost.
    void pingSent(std::string_view payload, time_point at);
    // A ping that could not be written is not waited for.
    void pingFailed();
    // Only the pong of the ping waiting, with its payload, makes a sample; unsolicited pongs
    // and repeats are ignored.
    void pongReceived(std::string_view payload, time_point at);
    std::optional<RoundTrip> current() const;

  private:
    mutable std::mutex mu_;
    std::optional<time_point> waitingSince_;  // guarded by mu_
    std::string waitingPayload_;              // guarded by mu_
    RoundTripSmoother smoother_;              // guarded by mu_
};

}  // namespace quorlin::tunnel
