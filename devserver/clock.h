#pragma once
// The wall clock, injectable so that tests can place one-time codes and ticket expiry exactly.

#include <chrono>
#include <cstdint>
#include <functional>

namespace quorlin::devserver {

using WallClock = std::function<std::chrono::system_clock::time_point()>;

inline WallClock systemWallClock() {
    return [] { return std::chrono::system_clock::now(); };
}

inline int64_t unixSeconds(std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace quorlin::devserver
