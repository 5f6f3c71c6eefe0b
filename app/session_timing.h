#pragma once
// The intervals of a tunnel session's supervision.

#include <chrono>
#include <optional>

namespace quorlin {

// The intervals of the session's supervision; tests pass shorter ones.
struct SessionTiming {
    std::chrono::milliseconds heartbeatTick{1500};  // rates, probe; a heartbeat every second tick
    std::chrono::milliseconds heartbeatLimit{2000};
    std::chrono::milliseconds noticeLimit{2000};  // the disconnect notice
    std::chrono::milliseconds flowReportLimit{3000};
    std::chrono::milliseconds flowThrottle{60000};  // one report per destination per interval
    // The admission request, and sign-in with the authenticator requests: how long the user
    // waits for the server at most. None by default: the user calls a wait off
    // (DisconnectTunnel, CancelSignIn) instead of a limit cutting a slow server short.
    std::optional<std::chrono::milliseconds> admissionLimit;
    std::optional<std::chrono::milliseconds> signInLimit;
    // How long shutdown waits for a connect or disconnect under way before it stops the engine.
    std::chrono::milliseconds shutdownSessionLimit{2000};
};

}  // namespace quorlin
