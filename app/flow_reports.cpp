// Which private destinations the machine talks to while connected, reported to the control
// server at most once a minute each.

#include "app/app.h"
#include "app/control_api.h"
#include "app/identity.h"
#include "platform/log.h"

namespace quorlin {

void App::probeOutboundConnections() {
    {
        std::lock_guard lock(stateMu);
        if (!isConnected)
            return;
    }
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
            std::lock_guard lock(flowMu);
            auto last = lastFlowTimes.find(key);
            if (last != lastFlowTimes.end() && now - last->second < services_.timing.flowThrottle)
                continue;
            lastFlowTimes[key] = now;
        }
        startTask([this, host = connection.remoteHost, port = connection.remotePort] {
            reportFlow(host, port, flowLabel(port));
        });
    }
}

void App::reportFlow(std::string host, int64_t port, std::string label) {
    std::string serverURL;
    Json body = Json::object();
    {
        std::lock_guard lock(stateMu);
        serverURL = cfg.serverURL;
        body["device_uuid"] = cfg.deviceUUID;
        body["dst_ip"] = host;
        body["dst_port"] = port;
        body["mac"] = "";
        body["protocol"] = label;
        body["vip"] = assignedVIP;
    }
    body["mac"] = getFirstMACAddress(*services_.host);
    HttpRequest request = endpointRequest(
        kOutboundFlowEndpoint,
        baseURLFor(kOutboundFlowEndpoint, serverURL) + kOutboundFlowEndpoint.path, body);
    request.timeLimit = services_.timing.flowReportLimit;
    auto reply = services_.http->send(request);
    if (reply && reply->status == 403) {
        logLine("Quorlin Flow",
                "访问目标 " + host + ":" + std::to_string(port) + " 被网关策略阻断记录");
    }
}

void App::ReportOutboundFlow(std::string ip, int64_t port, std::string protocol) {
    startTask([this, ip = std::move(ip), port, protocol = std::move(protocol)] {
        reportFlow(ip, port, protocol);
    });
}

}  // namespace quorlin
