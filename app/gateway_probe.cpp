#include "app/gateway_probe.h"

namespace quorlin {

GatewayProbe::GatewayProbe(TcpConnector& connector, Clock& clock,
                           std::chrono::milliseconds limit, std::chrono::milliseconds interval)
    : connector_(connector), clock_(clock), limit_(limit), interval_(interval) {}

GatewayProbe::~GatewayProbe() {
    probes_.joinAll();
}

void GatewayProbe::refresh(const std::vector<ProbeTarget>& targets) {
    const auto now = clock_.now();
    for (const auto& target : targets) {
        if (target.host.empty() || target.port < 1 || target.port > 65535)
            continue;
        {
            std::lock_guard lock(mu_);
            auto last = lastStarted_.find(target);
            if (last != lastStarted_.end() && now - last->second < interval_)
                continue;
            lastStarted_[target] = now;
        }
        probes_.spawn([this, target] { probe(target); });
    }
}

void GatewayProbe::probe(ProbeTarget target) {
    auto took = connector_.connect(target.host, target.port, limit_);
    std::lock_guard lock(mu_);
    ProbeFigure& figure = figures_[target];
    figure.probed = true;
    figure.latency = took ? std::optional(*took) : std::nullopt;
}

ProbeFigure GatewayProbe::figure(const ProbeTarget& target) const {
    std::lock_guard lock(mu_);
    auto found = figures_.find(target);
    return found == figures_.end() ? ProbeFigure{} : found->second;
}

void GatewayProbe::waitForProbes() {
    probes_.joinAll();
}

}  // namespace quorlin
