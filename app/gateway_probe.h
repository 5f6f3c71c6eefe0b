#pragma once
// Latency of each gateway before connecting: the time a TCP connect to its public address and
// port takes. Probes run on tasks of their own, never on the caller's thread; a gateway is
// probed at most once per interval, however often its figure is asked for.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "platform/task_group.h"
#include "platform/clock.h"

namespace quorlin {

inline constexpr std::chrono::milliseconds kGatewayProbeLimit{2000};
inline constexpr std::chrono::milliseconds kGatewayProbeInterval{30000};

// One TCP connect, closed again at once. Any thread.
class TcpConnector {
  public:
    virtual ~TcpConnector() = default;
    // How long the connect took, or why none was made within `limit`.
    virtual Result<std::chrono::microseconds> connect(const std::string& host, int port,
                                                      std::chrono::milliseconds limit) = 0;
};

// Connects through the system's sockets; host names are resolved first, within the limit.
TcpConnector& systemTcpConnector();

struct ProbeTarget {
    std::string host;
    int port = 0;
    auto operator<=>(const ProbeTarget&) const = default;
};

struct ProbeFigure {
    bool probed = false;                               // a probe has finished at least once
    std::optional<std::chrono::microseconds> latency;  // empty: the last probe failed, or none
};

class GatewayProbe {
  public:
    // `connector` and `clock` outlive the probe; the clock paces the interval.
    GatewayProbe(TcpConnector& connector, Clock& clock,
                 std::chrono::milliseconds limit = kGatewayProbeLimit,
                 std::chrono::milliseconds interval = kGatewayProbeInterval);
    // Waits for the probes under way.
    ~GatewayProbe();
    GatewayProbe(const GatewayProbe&) = delete;
    GatewayProbe& operator=(const GatewayProbe&) = delete;

    // Starts a probe of every target not probed within the interval; returns at once. Targets
    // without a host or a port in 1..65535 are never probed.
    void refresh(const std::vector<ProbeTarget>& targets);
    // The last finished figure of `target`.
    ProbeFigure figure(const ProbeTarget& target) const;
    // Waits until every probe started so far has finished.
    void waitForProbes();

  private:
    void probe(ProbeTarget target);

    TcpConnector& connector_;
    Clock& clock_;
    const std::chrono::milliseconds limit_;
    const std::chrono::milliseconds interval_;
    mutable std::mutex mu_;
    std::map<ProbeTarget, Clock::time_point> lastStarted_;  // guarded by mu_
    std::map<ProbeTarget, ProbeFigure> figures_;                    // guarded by mu_
    TaskGroup probes_;  // last, so that it is joined before the maps go
};

}  // namespace quorlin
