// The heartbeat loop of a connection and the two reactions that end it: a block by the control
// server, and a lost link.

#include "app/app.h"
#include "app/control_api.h"
#include "app/identity.h"
#include "app/messages.h"
#include "app/result_map.h"
#include "platform/log.h"

namespace quorlin {
namespace {

constexpr const char* kHeartbeatTag = "Quorlin Heartbeat";
constexpr const char* kClientTag = "Quorlin Client";
constexpr const char* kZeroRate = "0 KB/s";
constexpr int kFailuresThatEndTheLink = 2;

}  // namespace

void App::startHeartbeatLoop(std::shared_ptr<StopSignal> stop) {
    const auto tick = services_.timing.heartbeatTick;
    auto next = std::chrono::steady_clock::now() + tick;
    int failures = 0;
    for (long long count = 1;; ++count, next += tick) {
        auto wait = next - std::chrono::steady_clock::now();
        if (stop->waitFor(std::max(wait, decltype(wait)::zero())))
            return;

        tunnel::Stats stats = services_.engine->GetCurrentStats();
        std::string serverURL, deviceUUID, vip;
        Json deviceRecord;
        {
            std::lock_guard lock(stateMu);
            if (!stats.RxRate.empty())
                rxRate = stats.RxRate;
            if (!stats.TxRate.empty())
                txRate = stats.TxRate;
            serverURL = cfg.ServerURL;
            deviceUUID = cfg.DeviceUUID;
            vip = assignedVIP;
            deviceRecord = device;
        }
        startTask([this] { probeOutboundConnections(); });
        if (count % 2 != 0)
            continue;

        // Keys in alphabetical order, as the control server has always received them.
        Json body = Json::object();
        body["device_id"] = nonEmptyText(deviceRecord, "id");
        body["device_uuid"] = deviceUUID;
        body["mac"] = getFirstMACAddress(*services_.host);
        body["rx_bytes"] = stats.RxBytes;
        body["tx_bytes"] = stats.TxBytes;
        body["vip"] = vip;
        HttpRequest request =
            endpointRequest(kHeartbeatEndpoint,
                            trimmedBaseURLWithDefault(serverURL) + kHeartbeatEndpoint.path, body);
        request.timeLimit = services_.timing.heartbeatLimit;
        auto reply = services_.http->send(request);
        // A reply that arrives after the session ended belongs to no connection any more.
        if (stop->fired())
            return;

        if (!reply) {
            ++failures;
            logLine(kHeartbeatTag, heartbeatSendFailedLog(failures, reply.error().message));
            if (failures >= kFailuresThatEndTheLink) {
                handleConnectionBroken(kHeartbeatUnreachableMessage);
                return;
            }
            continue;
        }
        Envelope envelope = decodeEnvelope(reply->body);
        if (refusalKind(reply->status, envelope) == ErrorKind::Blocked) {
            handleKicked(envelope.message.empty() ? kKickedMessage : envelope.message);
            return;
        }
        if (reply->status == 200 && (envelope.code == 0 || envelope.code == 200)) {
            failures = 0;
            continue;
        }
        ++failures;
        logLine(kHeartbeatTag, heartbeatBadReplyLog(failures, reply->status, envelope.code));
        if (failures >= kFailuresThatEndTheLink) {
            handleConnectionBroken(gatewayUnavailableMessage(reply->status));
            return;
        }
    }
}

void App::handleKicked(const std::string& reason) {
    logLine(kClientTag, kickedLog(reason));
    (void)services_.engine->Stop();
    std::shared_ptr<StopSignal> stop;
    {
        std::lock_guard lock(stateMu);
        isConnected = false;
        rxRate = kZeroRate;
        txRate = kZeroRate;
        stop = tickerStop;
    }
    if (stop)
        stop->fire();
    emit("tunnel:kicked", reason);
}

void App::handleConnectionBroken(const std::string& reason) {
    std::shared_ptr<StopSignal> stop;
    {
        // Testing and clearing in one step: of two reports arriving together only the first
        // goes on.
        std::lock_guard lock(stateMu);
        if (!isConnected)
            return;
        isConnected = false;
        rxRate = kZeroRate;
        txRate = kZeroRate;
        stop = tickerStop;
    }
    logLine(kClientTag, linkBrokenLog(reason));
    if (stop)
        stop->fire();
    (void)services_.engine->Stop();
    emit("tunnel:disconnected", reason);
}

}  // namespace quorlin
