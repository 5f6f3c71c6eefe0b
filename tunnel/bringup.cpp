#include "tunnel/bringup.h"

#include <algorithm>
#include <cctype>
#include <thread>

#include "platform/log.h"
#include "platform/query_escape.h"
#include "tunnel/adapter_address.h"
#include "tunnel/adapter_open.h"
#include "tunnel/log_channels.h"
#include "tunnel/routes.h"
#include "tunnel/wintun_placement.h"

namespace quorlin::tunnel {
namespace {

constexpr const char* kRightsError =
    "创建 Windows 底层虚拟网卡必须具有管理员权限，请右键选择【以管理员身份运行】客户端";
constexpr const char* kSessionError = "启动虚拟网卡数据会话失败";

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string replacedScheme(const std::string& base) {
    if (base.rfind("http://", 0) == 0)
        return "ws://" + base.substr(7);
    if (base.rfind("https://", 0) == 0)
        return "wss://" + base.substr(8);
    return base;
}

// Names of a fresh adapter show up in the interface list a little after creation.
int lookUpIndex(NetConfig& net, const std::string& name, const Timing& timing) {
    for (int attempt = 0; attempt < timing.indexLookupAttempts; ++attempt) {
        int index = net.interfaceIndex(name);
        if (index > 0)
            return index;
        std::this_thread::sleep_for(timing.indexLookupWait);
    }
    return 0;
}

Error dataChannelError(const DialFailure& failure) {
    std::string httpPart;
    if (failure.refused) {
        httpPart = " (HTTP " + std::to_string(failure.refused->status) + " " +
                   failure.refused->statusText + ")";
    }
    return Error("数据加密隧道建立失败" + httpPart + ": " +
                 dialFailureReason(failure.error.message) + "，请确认服务端已正常启动");
}

}  // namespace

std::string dataChannelURL(const Config& cfg) {
    return replacedScheme(cfg.serverURL) +
           "/api/v1/client/tunnel-ws?vip=" + escapeQueryComponent(addressOf(cfg)) +
           "&uuid=" + cfg.deviceUUID + "&token=" + escapeQueryComponent(cfg.token);
}

std::string loggableURL(const std::string& url) {
    constexpr std::string_view kMarker = "token=";
    size_t at = url.find(kMarker);
    return at == std::string::npos ? url : url.substr(0, at + kMarker.size());
}

std::string dialFailureReason(const std::string& message) {
    std::string text = lowered(message);
    auto has = [&](std::string_view part) { return text.find(part) != std::string::npos; };
    if (has("eof"))
        return "网关服务端连接已关闭 (EOF)";
    if (has("connection refused") || has("actively refused"))
        return "服务端端口拒绝连接 (服务未运行)";
    if (has("timeout") || has("deadline exceeded"))
        return "连接服务端超时";
    return "网关服务未启动或已停止运行";
}

Result<std::shared_ptr<Tunnel>> bringUpTunnel(const Config& cfg, const TunnelServices& services,
                                              const std::function<bool()>& checkAdmin) {
    if (!checkAdmin())
        return Error(kRightsError);
    (void)ensureWintunDLL();

    NetConfig& net = *services.net;
    const std::string& name = cfg.interfaceName;
    auto device = createOrOpenAdapter(*services.devices, name);
    if (!device)
        return device.error();

    // An adapter without its address would carry nothing: that ends bring-up (the device's
    // destructor releases the adapter).
    if (auto addressed =
            assignAdapterAddress(net, *services.host, name, addressOf(cfg), cfg.subnetMask);
        !addressed) {
        return addressed.error();
    }
    if (!cfg.dnsServers.empty())
        net.setDNS(name, cfg.dnsServers.front());

    int index = lookUpIndex(net, name, services.timing);

    // Without the packet exchange no packet can move: a tunnel without it would only look
    // connected.
    if (auto started = (*device)->start(); !started) {
        logLine(kTunnelLog, "启动 Wintun 会话提示: " + started.error().message);
        return Error::wrap(kSessionError, started.error());
    }

    std::unique_ptr<DataChannel> channel;
    if (!cfg.serverURL.empty()) {
        std::string url = dataChannelURL(cfg);
        DialFailure failure;
        auto dialled = DataChannel::dial(url, services.timing.handshakeLimit, &failure);
        if (!dialled) {
            (*device)->stop();
            return dataChannelError(failure);
        }
        channel = std::move(*dialled);
        logLine(kTunnelLog, "成功打通与远端服务端的双向数据加密隧道: " + loggableURL(url));
    }

    std::shared_ptr<Tunnel> tunnel(
        new Tunnel(cfg, services, std::move(*device), std::move(channel), index));
    // A prefix left out of the table would be reported as reachable: that ends bring-up, and
    // close takes out the routes added so far with everything else.
    if (auto routed = tunnel->installRoutes(); !routed) {
        (void)tunnel->close();
        return routed.error();
    }
    tunnel->startRelay();
    return tunnel;
}

}  // namespace quorlin::tunnel
