// Connecting and disconnecting the tunnel, and the status the dashboard polls.

#include "app/app.h"
#include "app/control_api.h"
#include "app/identity.h"
#include "app/result_map.h"
#include "app/tunnel_config.h"

namespace quorlin {
namespace {

constexpr const char* kAlreadyConnected = "隧道已连接";
constexpr const char* kBlockedDefault =
    "当前终端硬件已被网关管理员强制阻断列入黑名单，网关拒绝建立安全隧道！";
constexpr const char* kNoAddress = "未获取到有效的内网专属 VIP 地址，网关拒绝建立隧道";
constexpr const char* kConnected = "底层虚拟网卡已就绪，企业零信任安全隧道成功连接";
constexpr const char* kNotConnected = "隧道未处于连接状态";
constexpr const char* kDisconnected = "虚拟网卡已卸载，安全隧道已断开并恢复本地网络路由";
constexpr const char* kAdmissionAction = "获取准入配置";
constexpr const char* kConnectCalledOff = "隧道连接已取消";
constexpr const char* kZeroRate = "0 KB/s";

}  // namespace

// One connect or disconnect at a time, so two presses never start two heartbeat loops; the
// second waits for the first without holding a lock.
App::SessionTurn::SessionTurn(App& app) : app_(app) {
    std::unique_lock lock(app_.sessionMu_);
    app_.sessionIdle_.wait(lock, [&] { return !app_.sessionBusy_; });
    app_.sessionBusy_ = true;
}

App::SessionTurn::~SessionTurn() {
    std::lock_guard lock(app_.sessionMu_);
    app_.sessionBusy_ = false;
    app_.sessionIdle_.notify_all();
}

std::shared_ptr<std::stop_source> App::beginConnect() {
    auto connect = std::make_shared<std::stop_source>();
    std::lock_guard lock(sessionMu_);
    pendingConnects_.push_back(connect);
    return connect;
}

void App::endConnect(const std::shared_ptr<std::stop_source>& connect) {
    std::lock_guard lock(sessionMu_);
    std::erase(pendingConnects_, connect);
}

void App::callOffPendingConnects() {
    std::lock_guard lock(sessionMu_);
    for (auto& connect : pendingConnects_)
        connect->request_stop();
}

bool App::connectCalledOff(const std::stop_source& connect) const {
    return connect.stop_requested() || shutdownStop_.stop_requested();
}

tunnel::Config App::tunnelConfigFor(const Json& data, const Json& gateway) {
    Admission admission = readAdmission(data);
    tunnel::Config config;
    config.interfaceName = kTunnelInterfaceName;
    config.subnetMask = tunnelSubnetMask(admission);
    config.mtu = tunnelMTU(admission);
    config.routes = tunnelRoutes(admission);
    config.gatewayIP = tunnelGatewayIP(gateway, admission);
    config.gatewayPort = tunnelGatewayPort(gateway, admission);
    config.dnsServers = tunnelDnsServers(admission);
    {
        std::lock_guard lock(stateMu);
        config.address = assignedVIP;
        config.serverURL = cfg.serverURL;
        config.deviceUUID = cfg.deviceUUID;
        config.token = token;
    }
    config.onDisconnect = [gate = callbackGate_](const Error& error) {
        std::lock_guard lock(gate->mu);
        if (gate->app != nullptr)
            gate->app->handleConnectionBroken("服务端服务已断开或网络异常: " + error.message);
    };
    return config;
}

Json App::ConnectTunnel(Json gateway) {
    // Registered before waiting for the turn, so that a disconnect pressed meanwhile also
    // calls off a connect still waiting behind another one.
    auto connect = beginConnect();
    struct EndConnect {
        App& app;
        std::shared_ptr<std::stop_source> connect;
        ~EndConnect() { app.endConnect(connect); }
    } endConnect{*this, connect};
    SessionTurn turn(*this);

    std::string serverURL, deviceUUID, heldToken;
    {
        std::lock_guard lock(stateMu);
        if (isConnected)
            return Json{{"success", true}, {"message", kAlreadyConnected}};
        serverURL = cfg.serverURL;
        deviceUUID = cfg.deviceUUID;
        heldToken = token;
    }
    if (connectCalledOff(*connect))
        return failureResult(kConnectCalledOff);
    std::string base = trimmedBaseURLWithDefault(serverURL);
    std::string url = base + kConfigEndpoint.path +
                      "?mac=" + escapeQueryComponent(getFirstMACAddress(*services_.host)) +
                      "&uuid=" + escapeQueryComponent(deviceUUID);
    HttpRequest request = endpointRequest(kConfigEndpoint, url);
    presentToken(kConfigEndpoint, request, heldToken);
    request.timeLimit = services_.timing.admissionLimit;
    request.cancel = connect->get_token();
    auto reply = services_.http->send(request);
    if (connectCalledOff(*connect))
        return failureResult(kConnectCalledOff);
    if (!reply)
        return failureResult(formatNetworkError(kAdmissionAction, base, &reply.error()));

    Envelope envelope = decodeEnvelope(reply->body);
    if (reply->status == 403 || envelope.code == 403) {
        std::string message = envelope.message.empty() ? kBlockedDefault : envelope.message;
        handleKicked(message);
        return failureResult(message);
    }
    std::string replyVIP = nonEmptyText(envelope.data, "assigned_vip");
    bool haveAddress;
    {
        std::lock_guard lock(stateMu);
        if (!replyVIP.empty())
            assignedVIP = replyVIP;
        std::string deviceVIP = nonEmptyText(device, "vip");
        if (!deviceVIP.empty())
            assignedVIP = deviceVIP;
        haveAddress = !assignedVIP.empty();
    }
    if (!haveAddress) {
        handleKicked(kNoAddress);
        return failureResult(kNoAddress);
    }

    if (connectCalledOff(*connect))
        return failureResult(kConnectCalledOff);
    auto started = services_.engine->start(tunnelConfigFor(envelope.data, gateway));
    if (!started)
        return failureResult(started.error().message);
    if (connectCalledOff(*connect)) {
        // Called off during the bring-up: nothing of it may stay.
        (void)services_.engine->stop();
        return failureResult(kConnectCalledOff);
    }

    auto stop = std::make_shared<StopSignal>();
    Json answer;
    {
        std::lock_guard lock(stateMu);
        isConnected = true;
        connectedNode = gateway;
        connectTime = services_.clock->now();
        supervisionStop = stop;
        answer = Json{{"success", true},
                      {"message", kConnected},
                      {"assigned_vip", assignedVIP},
                      {"node", connectedNode}};
    }
    startTask([this, stop] { startHeartbeatLoop(stop); });
    return answer;
}

std::string App::DisconnectTunnel() {
    // Connects pressed before this one end now instead of keeping it waiting.
    callOffPendingConnects();
    SessionTurn turn(*this);

    std::shared_ptr<StopSignal> stop;
    Json notice;
    std::string serverURL;
    {
        std::lock_guard lock(stateMu);
        if (!isConnected)
            return kNotConnected;
        stop = supervisionStop;
        serverURL = cfg.serverURL;
        notice = Json{{"device_uuid", cfg.deviceUUID}, {"mac", ""}, {"vip", assignedVIP}};
    }
    if (stop)
        stop->fire();
    notice["mac"] = getFirstMACAddress(*services_.host);
    startTask([this, serverURL, notice] {
        // The reply is not read and every failure is ignored: the tunnel goes down regardless.
        (void)services_.http->send(endpointRequest(
            kDisconnectEndpoint,
            baseURLFor(kDisconnectEndpoint, serverURL) + kDisconnectEndpoint.path, notice));
    });
    (void)services_.engine->stop();
    {
        std::lock_guard lock(stateMu);
        isConnected = false;
        rxRate = kZeroRate;
        txRate = kZeroRate;
    }
    return kDisconnected;
}

Json App::GetTunnelStatus() {
    bool connected;
    tunnel::Clock::time_point since;
    {
        std::lock_guard lock(stateMu);
        connected = isConnected;
        since = connectTime;
    }
    std::string duration = "00:00:00";
    if (connected) {
        auto elapsed =
            std::chrono::duration_cast<std::chrono::seconds>(services_.clock->now() - since);
        duration = formatConnectedDuration(elapsed);
        tunnel::Stats stats = services_.engine->currentStats();
        std::lock_guard lock(stateMu);
        if (!stats.rxRate.empty())
            rxRate = stats.rxRate;
        if (!stats.txRate.empty())
            txRate = stats.txRate;
    }
    std::lock_guard lock(stateMu);
    if (!connected) {
        rxRate = kZeroRate;
        txRate = kZeroRate;
    }
    return Json{{"is_connected", isConnected}, {"is_logged_in", isLoggedIn},
                {"assigned_vip", assignedVIP}, {"duration", duration},
                {"rx_rate", rxRate},           {"tx_rate", txRate},
                {"node", connectedNode},       {"user", user}};
}

}  // namespace quorlin
