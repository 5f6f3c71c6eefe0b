#include "app/messages.h"

#include "app/platform_wording.h"

#include <gtest/gtest.h>

#include <functional>

namespace quorlin {
namespace {

// The sentences composed from facts, against the exact texts the page, the log readers and
// the end-to-end suites expect.
struct ComposedCase {
    const char* name;
    std::function<std::string()> compose;
    const char* text;
};

class ComposedMessages : public ::testing::TestWithParam<ComposedCase> {};

TEST_P(ComposedMessages, ReadExactlyAsBefore) {
    EXPECT_EQ(GetParam().compose(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ComposedMessages,
    ::testing::Values(
        ComposedCase{"HeartbeatSendFailed", [] { return heartbeatSendFailedLog(1, "timeout (x)"); },
                     "心跳上报网络失败 (1/2): timeout (x)"},
        ComposedCase{"HeartbeatBadReply",
                     [] { return heartbeatBadReplyLog(2, 500, -9007199254740993LL); },
                     "服务端异常响应 (2/2) HTTP=500 Code=-9007199254740993"},
        ComposedCase{"GatewayUnavailable", [] { return gatewayUnavailableMessage(502); },
                     "服务端网关不可用 (HTTP 502)，加密隧道已自动断开"},
        ComposedCase{"Kicked", [] { return kickedLog("封禁"); },
                     "⚠️ 收到网关阻断指令: 封禁"},
        ComposedCase{"LinkBroken", [] { return linkBrokenLog("断开"); },
                     "⚠️ 检测到服务端链路已中断: 断开"},
        ComposedCase{"LinkLost", [] { return linkLostMessage("EOF"); },
                     "服务端服务已断开或网络异常: EOF"},
        ComposedCase{"FlowBlocked", [] { return flowBlockedLog("10.0.0.5", 443); },
                     "访问目标 10.0.0.5:443 被网关策略阻断记录"},
        ComposedCase{"ProfileSelected", [] { return profileSelectedMessage("甲公司", "gw"); },
                     "已成功切换至企业证书: 甲公司 (gw)"},
        ComposedCase{"TargetCompany", [] { return targetGatewayCompanyName("gw"); }, "gw 专属网关"},
        ComposedCase{
            "ConnectionFailedWithoutHost",
            [] { return connectionFailedMessage(kAdmissionAction, "", ErrorKind::NoHost); },
            "无法获取准入配置网关：网关域名无法解析，请核对网关地址拼写或检查本地 DNS"},
        // The words differ by system; platform_wording_*_test.cpp holds each system's text.
        ComposedCase{"NotAdmin", [] { return privilegesMessage(false); },
                     platformWording().missingRightsAdvice},
        ComposedCase{"UrlOpenFailed", [] { return urlOpenFailedMessage("no handler"); },
                     "打开失败: no handler"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorlin
