#pragma once
// The engine's intervals. Production uses the defaults; tests pass shorter ones.

#include <chrono>

namespace quorlin::tunnel {

using std::chrono::milliseconds;

inline constexpr milliseconds kPingInterval{5000};
inline constexpr milliseconds kPingWriteDeadline{3000};
// A write to the data channel that moves no byte for this long means the gateway stopped
// reading: the link is lost.
inline constexpr milliseconds kWriteStallLimit{5000};
inline constexpr milliseconds kReadWaitLimit{50};
inline constexpr milliseconds kRateWindow{800};
inline constexpr milliseconds kHandshakeLimit{5000};
inline constexpr milliseconds kIndexLookupWait{100};
inline constexpr int kIndexLookupAttempts = 10;

struct Timing {
    milliseconds pingInterval = kPingInterval;
    milliseconds pingWriteDeadline = kPingWriteDeadline;
    milliseconds writeStallLimit = kWriteStallLimit;
    milliseconds readWaitLimit = kReadWaitLimit;
    milliseconds rateWindow = kRateWindow;
    milliseconds handshakeLimit = kHandshakeLimit;
    milliseconds indexLookupWait = kIndexLookupWait;
    int indexLookupAttempts = kIndexLookupAttempts;
};

}  // namespace quorlin::tunnel
