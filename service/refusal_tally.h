#pragma once
// Keeps a flood of refusals from one source out of the log: the first refusal of a source is
// logged whole, later ones are only counted, and the count is reported at most once per
// interval and when the source ends. Not thread-safe: the caller holds its own lock.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorlin::service {

class RefusalTally {
  public:
    using Clock = std::chrono::steady_clock;
    explicit RefusalTally(std::chrono::seconds interval = std::chrono::seconds(10))
        : interval_(interval) {}

    // What to do with one refusal of `source`: log it whole (the first), log the count of
    // refusals held back so far (the interval has passed since the last line), or neither.
    struct Note {
        bool first = false;
        uint64_t heldBack = 0;  // when non-zero, this refusal and the ones before it
    };
    Note note(const std::string& source, Clock::time_point now);
    // The source is gone: the refusals held back since its last line (0 when none).
    uint64_t end(const std::string& source);
    // Every source ends: those with refusals held back and their counts.
    std::vector<std::pair<std::string, uint64_t>> endAll();

  private:
    struct Entry {
        Clock::time_point lastLine;
        uint64_t heldBack = 0;
    };
    std::chrono::seconds interval_;
    std::map<std::string, Entry> sources_;
};

}  // namespace quorlin::service
