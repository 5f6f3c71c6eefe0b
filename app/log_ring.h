#pragma once
// The client's most recent log lines with the time each was written, kept in memory for the
// diagnostics view and file.

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace quorlin {

inline constexpr size_t kLogRingCapacity = 1000;

struct LogEntry {
    std::chrono::system_clock::time_point time;
    std::string line;  // as written, without the final line break
};

// Thread-safe.
class LogRing {
  public:
    explicit LogRing(size_t capacity = kLogRingCapacity) : capacity_(capacity) {}

    // Beyond the capacity, the oldest line goes.
    void add(std::chrono::system_clock::time_point time, std::string line);
    // Oldest first.
    std::vector<LogEntry> recent() const;

  private:
    const size_t capacity_;
    mutable std::mutex mu_;
    std::deque<LogEntry> entries_;  // guarded by mu_
};

// Feeds every log line the process writes into `ring` while it lives (one at a time).
class LogRingTap {
  public:
    using Now = std::function<std::chrono::system_clock::time_point()>;
    explicit LogRingTap(
        LogRing& ring, Now now = [] { return std::chrono::system_clock::now(); });
    ~LogRingTap();
    LogRingTap(const LogRingTap&) = delete;
    LogRingTap& operator=(const LogRingTap&) = delete;
};

// "2026-12-19 07:35:01.123Z": UTC, to the millisecond.
std::string logTimeText(std::chrono::system_clock::time_point time);

}  // namespace quorlin
