// Connecting and disconnecting the tunnel, and the status the dashboard polls.

#include "app/app.h"
#include "app/control_api.h"
#include "app/identity.h"
#include "app/messages.h"
#include "app/result_map.h"
#include "app/tunnel_config.h"

namespace quorlin {
namespace {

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
    config.InterfaceName = kTunnelInterfaceName;
    config.SubnetMask = tunnelSubnetMask(admission);
    config.MTU = tunnelMTU(admission);
    config.Routes = tunnelRoutes(admission);
    config.GatewayIP = tunnelGatewayIP(gateway, admission);
    config.GatewayPort = tunnelGatewayPort(gateway, admission);
    config.DNSServers = tunnelDnsServers(admission);
    {
        std::lock_guard lock(stateMu);
        config.VIP = assignedVIP;
        config.ServerURL = cfg.ServerURL;
        config.DeviceUUID = cfg.DeviceUUID;
        config.Token = token;
    }
    config.OnDisconnect = [gate = callbackGate_](const Error& error) {
        std::lock_guard lock(gate->mu);
        if (gate->app != nullptr)
            gate->app->handleConnectionBroken(linkLostMessage(error.message));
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
            return Json{{"success", true}, {"message", kAlreadyConnectedMessage}};
        serverURL = cfg.ServerURL;
        deviceUUID = cfg.DeviceUUID;
        heldToken = token;
    }
    if (connectCalledOff(*connect))
        return failureResult(kConnectCalledOffMessage);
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
        return failureResult(kConnectCalledOffMessage);
    if (!reply)
        return failureResult(formatNetworkError(kAdmissionAction, base, &reply.error()));

    Envelope envelope = decodeEnvelope(reply->body);
    if (refusalKind(reply->status, envelope) == ErrorKind::Blocked) {
        std::string message =
            envelope.message.empty() ? kBlockedAtAdmissionMessage : envelope.message;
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
        handleKicked(kNoAddressMessage);
        return failureResult(kNoAddressMessage);
    }

    if (connectCalledOff(*connect))
        return failureResult(kConnectCalledOffMessage);
    auto started = services_.engine->Start(tunnelConfigFor(envelope.data, gateway));
    if (!started)
        return failureResult(started.error().message);
    if (connectCalledOff(*connect)) {
        // Called off during the bring-up: nothing of it may stay.
        (void)services_.engine->Stop();
        return failureResult(kConnectCalledOffMessage);
    }

    auto stop = std::make_shared<StopSignal>();
    Json answer;
    {
        std::lock_guard lock(stateMu);
        isConnected = true;
        connectedNode = gateway;
        connectTime = services_.clock->now();
        tickerStop = stop;
        answer = Json{{"success", true},
                      {"message", kConnectedMessage},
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
            return kNotConnectedMessage;
        stop = tickerStop;
        serverURL = cfg.ServerURL;
        notice = Json{{"device_uuid", cfg.DeviceUUID}, {"mac", ""}, {"vip", assignedVIP}};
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
    (void)services_.engine->Stop();
    {
        std::lock_guard lock(stateMu);
        isConnected = false;
        rxRate = kZeroRate;
        txRate = kZeroRate;
    }
    return kDisconnectedMessage;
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
        tunnel::Stats stats = services_.engine->GetCurrentStats();
        std::lock_guard lock(stateMu);
        if (!stats.RxRate.empty())
            rxRate = stats.RxRate;
        if (!stats.TxRate.empty())
            txRate = stats.TxRate;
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
