// The heartbeat loop of a connection and the two reactions that end it: a block by the control
// server, and a lost link.

#include <cstdio>

#include "app/app.h"
#include "app/control_api.h"
#include "app/identity.h"
#include "app/result_map.h"
#include "platform/log.h"

namespace quorlin {
namespace {

constexpr const char* kHeartbeatTag = "Quorlin Heartbeat";
constexpr const char* kClientTag = "Quorlin Client";
constexpr const char* kZeroRate = "0 KB/s";
constexpr const char* kKickedDefault =
    "当前终端已被网关管理员强制阻断下线，虚拟加密隧道会话已吊销！";
constexpr const char* kHeartbeatUnreachable = "服务端服务已停止或网络不可达，加密隧道已自动断开";
constexpr int kFailuresThatEndTheLink = 2;

std::string format(const char* pattern, auto... values) {
    int size = std::snprintf(nullptr, 0, pattern, values...);
    std::string text(static_cast<size_t>(size > 0 ? size : 0), '\0');
    std::snprintf(text.data(), text.size() + 1, pattern, values...);
    return text;
}

}  // namespace

void App::startHeartbeatLoop(std::shared_ptr<StopSignal> stop) {
    const auto tick = services_.timing.heartbeatTick;
    auto next = std::chrono::steady_clock::now() + tick;
    int failures = 0;
    for (long long count = 1;; ++count, next += tick) {
        auto wait = next - std::chrono::steady_clock::now();
        if (stop->waitFor(std::max(wait, decltype(wait)::zero())))
            return;

        tunnel::Stats stats = services_.engine->currentStats();
        std::string serverURL, deviceUUID, vip;
        Json deviceRecord;
        {
            std::lock_guard lock(stateMu);
            if (!stats.rxRate.empty())
                rxRate = stats.rxRate;
            if (!stats.txRate.empty())
                txRate = stats.txRate;
            serverURL = cfg.serverURL;
            deviceUUID = cfg.deviceUUID;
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
        body["rx_bytes"] = stats.rxBytes;
        body["tx_bytes"] = stats.txBytes;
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
            logLine(kHeartbeatTag,
                    format("心跳上报网络失败 (%d/2): %s", failures, reply.error().message.c_str()));
            if (failures >= kFailuresThatEndTheLink) {
                handleConnectionBroken(kHeartbeatUnreachable);
                return;
            }
            continue;
        }
        Envelope envelope = decodeEnvelope(reply->body);
        if (reply->status == 403 || envelope.code == 403) {
            handleKicked(envelope.message.empty() ? kKickedDefault : envelope.message);
            return;
        }
        if (reply->status == 200 && (envelope.code == 0 || envelope.code == 200)) {
            failures = 0;
            continue;
        }
        ++failures;
        logLine(kHeartbeatTag, format("服务端异常响应 (%d/2) HTTP=%d Code=%lld", failures,
                                      reply->status, static_cast<long long>(envelope.code)));
        if (failures >= kFailuresThatEndTheLink) {
            handleConnectionBroken(
                format("服务端网关不可用 (HTTP %d)，加密隧道已自动断开", reply->status));
            return;
        }
    }
}

void App::handleKicked(const std::string& reason) {
    logLine(kClientTag, "⚠️ 收到网关阻断指令: " + reason);
    (void)services_.engine->stop();
    std::shared_ptr<StopSignal> stop;
    {
        std::lock_guard lock(stateMu);
        isConnected = false;
        rxRate = kZeroRate;
        txRate = kZeroRate;
        stop = supervisionStop;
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
        stop = supervisionStop;
    }
    logLine(kClientTag, "⚠️ 检测到服务端链路已中断: " + reason);
    if (stop)
        stop->fire();
    (void)services_.engine->stop();
    emit("tunnel:disconnected", reason);
}

}  // namespace quorlin
