#pragma once
// Turns a burst of network notifications into one reaction: due once the notifications have
// been quiet for `quiet`, and at the latest `longest` after the first of the burst, so that a
// host whose table keeps changing is still looked at. Pure and not thread-safe: the caller's
// lock guards it, and the caller's clock gives the times.

#include <chrono>
#include <optional>

namespace quorlin::tunnel {

class ChangeDebounce {
  public:
    using time_point = std::chrono::steady_clock::time_point;
    using duration = std::chrono::steady_clock::duration;

    ChangeDebounce(duration quiet, duration longest) : quiet_(quiet), longest_(longest) {}

    void note(time_point at);
    // When the pending burst is due; nothing while none is pending.
    std::optional<time_point> dueAt() const;
    // True, once per burst, when the burst is due at `now`; the next note starts a new one.
    bool takeDue(time_point now);

  private:
    duration quiet_;
    duration longest_;
    std::optional<time_point> first_;  // of the pending burst
    time_point last_;
};

}  // namespace quorlin::tunnel
