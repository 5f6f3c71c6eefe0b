#pragma once
// The engine's intervals. Production uses the defaults; tests pass shorter ones.

#include <chrono>

namespace quorlin::tunnel {

using std::chrono::milliseconds;

inline constexpr milliseconds kPingInterval{5000};
inline constexpr milliseconds kPingWriteDeadline{3000};
// A write to the data channel that moves no byte for this long means the gateway stopped
// reading: the link is lost. Long enough for a lossy link's retransmissions.
inline constexpr milliseconds kWriteStallLimit{15000};
// A channel that has answered pings and then lets them go unanswered this long is a lost link.
inline constexpr milliseconds kPongSilenceLimit{30000};
inline constexpr milliseconds kReadWaitLimit{50};
inline constexpr milliseconds kRateWindow{800};
inline constexpr milliseconds kHandshakeLimit{5000};
inline constexpr milliseconds kIndexLookupWait{100};
inline constexpr int kIndexLookupAttempts = 10;
// After a network change or a wake from sleep the data channel is pinged at once; a pong that
// does not come within this is a lost link.
inline constexpr milliseconds kLinkCheckLimit{3000};
// Notifications come in bursts (an address, its routes, a link state): the reaction waits for
// this much quiet, and never longer than the second limit after the first of a burst.
inline constexpr milliseconds kChangeQuiet{200};
inline constexpr milliseconds kChangeLongest{600};

struct Timing {
    milliseconds pingInterval = kPingInterval;
    milliseconds pingWriteDeadline = kPingWriteDeadline;
    milliseconds writeStallLimit = kWriteStallLimit;
    milliseconds pongSilenceLimit = kPongSilenceLimit;
    milliseconds readWaitLimit = kReadWaitLimit;
    milliseconds rateWindow = kRateWindow;
    milliseconds handshakeLimit = kHandshakeLimit;
    milliseconds indexLookupWait = kIndexLookupWait;
    int indexLookupAttempts = kIndexLookupAttempts;
    milliseconds linkCheckLimit = kLinkCheckLimit;
    milliseconds changeQuiet = kChangeQuiet;
    milliseconds changeLongest = kChangeLongest;
};

}  // namespace quorlin::tunnel
