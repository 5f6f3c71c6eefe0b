#include "app/tunnel_wording.h"

#include "app/platform_wording.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorlin {
namespace {

// The tunnel's tests see markers for these facts; here the same facts give the sentences the
// page and the logs have always had.
struct SentenceCase {
    const char* name;
    std::string said;
    std::string expected;
};

std::vector<SentenceCase> sentences() {
    const tunnel::Wording& w = appTunnelWording();
    const std::string http401 = " (HTTP 401 401 Unauthorized)";
    return {
        {"StartFailed", w.startFailed(), "创建底层虚拟网卡失败"},
        {"StartWithoutRights", Error::wrap(w.startFailed(), Error(w.missingRights())).message,
         // The rights advice differs by system (platform_wording_*_test.cpp).
         std::string("创建底层虚拟网卡失败: ") + platformWording().tunnelRightsReason},
        {"SessionFailed", Error::wrap(w.sessionFailed(), Error("session refused")).message,
         "启动虚拟网卡数据会话失败: session refused"},
        {"SessionHint", w.sessionHint("session refused"), "启动 Wintun 会话提示: session refused"},
        {"DialRefused", w.dataChannelFailed("", ErrorKind::Refused),
         "数据加密隧道建立失败: 服务端端口拒绝连接 (服务未运行)，请确认服务端已正常启动"},
        {"DialTimedOut", w.dataChannelFailed("", ErrorKind::TimedOut),
         "数据加密隧道建立失败: 连接服务端超时，请确认服务端已正常启动"},
        {"DialHungUp", w.dataChannelFailed("", ErrorKind::EndOfStream),
         "数据加密隧道建立失败: 网关服务端连接已关闭 (EOF)，请确认服务端已正常启动"},
        {"DialNoHost", w.dataChannelFailed("", ErrorKind::NoHost),
         "数据加密隧道建立失败: 网关服务未启动或已停止运行，请确认服务端已正常启动"},
        {"DialTls", w.dataChannelFailed("", ErrorKind::Tls),
         "数据加密隧道建立失败: 网关服务未启动或已停止运行，请确认服务端已正常启动"},
        {"DialCertificate", w.dataChannelFailed("", ErrorKind::Certificate),
         "数据加密隧道建立失败: 网关服务未启动或已停止运行，请确认服务端已正常启动"},
        {"DialOther", w.dataChannelFailed("", ErrorKind::Other),
         "数据加密隧道建立失败: 网关服务未启动或已停止运行，请确认服务端已正常启动"},
        {"DialUpgradeRefused", w.dataChannelFailed(http401, ErrorKind::Other),
         "数据加密隧道建立失败 (HTTP 401 401 Unauthorized): 网关服务未启动或已停止运行，"
         "请确认服务端已正常启动"},
        {"DataChannelOpened", w.dataChannelOpened("ws://127.0.0.1:9/api?vip=10.8.0.2&token="),
         "成功打通与远端服务端的双向数据加密隧道: ws://127.0.0.1:9/api?vip=10.8.0.2&token="},
        {"ChannelClosed", Error::wrap(w.dataChannelClosed(), Error("write: i/o timeout")).message,
         "远端网关数据通道已关闭: write: i/o timeout"},
        {"AdapterCreateFailed",
         Error::wrap(w.adapterCreateFailed("Quorlin"), Error("Element not found.")).message,
         std::string("创建") + platformWording().adapterNoun +
             " [Quorlin] 失败: Element not found."},
        {"AdapterInUse",
         Error::wrap(w.startFailed(),
                     Error::wrap(w.adapterCreateFailed("Quorlin"),
                                 Error(w.adapterInUse("Quorlin",
                                                      "attach Quorlin: Device or resource busy"))))
             .message,
         std::string("创建底层虚拟网卡失败: 创建") + platformWording().adapterNoun +
             " [Quorlin] 失败: 网卡 Quorlin 已被另一个程序占用 (如 Quorlin 隧道服务正在使用的隧道)"
             "，请先断开该连接再试 (attach Quorlin: Device or resource busy)"},
        {"InboundForeignSource", w.inboundDropped(1, w.inboundSourceOutside("8.8.8.8")),
         "已丢弃网关发来的非法数据包 1 个，最近一个: 源地址 8.8.8.8 不在隧道网段内"},
        {"InboundForeignDestination",
         w.inboundDropped(1, w.inboundDestinationOutside("192.168.1.20")),
         "已丢弃网关发来的非法数据包 1 个，最近一个: 目的地址 192.168.1.20 不是本机隧道地址"},
        {"InboundNotIPv4", w.inboundDropped(2000, w.inboundNotIPv4()),
         "已丢弃网关发来的非法数据包 2000 个，最近一个: 不是有效的 IPv4 数据包"},
        {"KeepAliveFailed", Error::wrap(w.keepAliveFailed(), Error("EOF")).message,
         "链路保活探测失败 (网关可能已停止运行): EOF"},
        {"LanAvoided", w.lanAvoided("192.168.77.0/25", "192.168.77.5"),
         "智能避让保护：网段 192.168.77.0/25 包含当前办公室物理局域网 IP 192.168.77.5，"
         "跳过注入以保障公司内网正常访问！"},
        {"RouteAddHint", w.routeAddHint("10.30.0.0/16", "The object already exists."),
         "添加路由 10.30.0.0/16 提示: The object already exists."},
        {"RouteAddFailed",
         Error::wrap(w.startFailed(),
                     Error(w.routeAddFailed("10.30.0.0/16", "The object already exists.")))
             .message,
         "创建底层虚拟网卡失败: 添加路由 10.30.0.0/16 失败: The object already exists."},
        {"AddressHint", w.addressHint("The object already exists.", "exit status 1"),
         "配置网卡 IP 提示: The object already exists., err: exit status 1"},
        {"AddressFailed",
         Error::wrap(w.startFailed(),
                     Error(w.addressFailed("10.8.0.5", "The object already exists.")))
             .message,
         "创建底层虚拟网卡失败: 配置网卡 IP 地址 10.8.0.5 失败: The object already exists."},
        {"LinkCheckUnanswered",
         Error::wrap(w.keepAliveFailed(), Error(w.linkCheckUnanswered(std::chrono::seconds(3))))
             .message,
         "链路保活探测失败 (网关可能已停止运行): 3 秒内未收到网关的应答"},
        {"LinkCheckUnansweredFraction", w.linkCheckUnanswered(std::chrono::milliseconds(1500)),
         "1.5 秒内未收到网关的应答"},
        {"DirectPathMissing", w.directPathMissing("192.0.2.10"),
         "全局模式下找不到通往服务端 192.0.2.10 的本地网络路径"},
        {"DirectRouteKept", w.directRouteKept("198.18.0.0/15", "198.18.0.1"),
         "网段 198.18.0.0/15 包含数据通道服务端地址 198.18.0.1，先为该地址保留原有网络路径，"
         "避免隧道自身流量进入隧道"},
    };
}

TEST(TunnelWording, EachSentenceKeepsItsWords) {
    for (const SentenceCase& c : sentences())
        EXPECT_EQ(c.said, c.expected) << c.name;
}

}  // namespace
}  // namespace quorlin
