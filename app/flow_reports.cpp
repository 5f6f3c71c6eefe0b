// Which private destinations the machine talks to while connected, reported to the control
// server at most once a minute each.

#include "app/control_api.h"
#include "app/identity.h"
#include "app/messages.h"
#include "app/outbound_flows.h"
#include "app/tunnel_session.h"
#include "platform/log.h"

namespace quorlin {

void TunnelSession::probeOutboundConnections() {
    if (!state().connected)
        return;
    auto connections = services_.connections->list();
    if (!connections)
        return;
    const auto now = services_.clock->now();
    for (const TcpConnection& connection : *connections) {
        if (!isReportableFlow(connection))
            continue;
        std::string key = flowKey(connection.remoteHost, connection.remotePort);
        {
            // The throttle time is stored before the report goes out, so a failed report is
            // not repeated within the interval either.
            std::lock_guard lock(flowMu_);
            auto last = lastFlowTimes_.find(key);
            if (last != lastFlowTimes_.end() && now - last->second < services_.timing.flowThrottle)
                continue;
            lastFlowTimes_[key] = now;
        }
        startTask([this, host = connection.remoteHost, port = connection.remotePort] {
            reportFlow(host, port, flowLabel(port));
        });
    }
}

void TunnelSession::reportFlow(const std::string& host, int64_t port, const std::string& label) {
    ClientLocalConfig settings = settings_.get();
    Json body = Json::object();
    body["device_uuid"] = settings.deviceUUID;
    body["dst_ip"] = host;
    body["dst_port"] = port;
    body["mac"] = getFirstMACAddress(*services_.host);
    body["protocol"] = label;
    body["vip"] = state().assignedVIP;
    HttpRequest request = endpointRequest(
        kOutboundFlowEndpoint,
        baseURLFor(kOutboundFlowEndpoint, settings.serverURL) + kOutboundFlowEndpoint.path, body);
    request.timeLimit = services_.timing.flowReportLimit;
    auto reply = services_.http->send(request);
    if (reply && statusKind(reply->status) == ErrorKind::Blocked)
        logLine("Quorlin Flow", flowBlockedLog(host, port));
}

void TunnelSession::reportFlowLater(std::string host, int64_t port, std::string label) {
    startTask([this, host = std::move(host), port, label = std::move(label)] {
        reportFlow(host, port, label);
    });
}

}  // namespace quorlin
