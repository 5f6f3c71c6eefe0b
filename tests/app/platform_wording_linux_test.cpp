#include "app/platform_wording.h"

#include <gtest/gtest.h>

#include "app/messages.h"
#include "app/tunnel_wording.h"
#include "platform/result.h"

namespace quorlin {
namespace {

// On Linux there is neither a Windows adapter nor "run as administrator": the advice names the
// tunnel service and the capability.
TEST(PlatformWording, LinuxSaysWhatToDoThere) {
    const tunnel::Wording& w = appTunnelWording();
    std::vector<std::string> sentences{
        privilegesMessage(false), Error::wrap(w.startFailed(), Error(w.missingRights())).message,
        Error::wrap(w.adapterCreateFailed("Quorlin"), Error("Operation not permitted")).message};
    for (const auto& sentence : sentences) {
        EXPECT_EQ(sentence.find("Windows"), std::string::npos) << sentence;
        EXPECT_EQ(sentence.find("以管理员身份运行"), std::string::npos) << sentence;
    }
    EXPECT_EQ(privilegesMessage(false),
              "缺少网络管理权限：请启动 Quorlin 隧道服务 (sudo systemctl start quorlin-service) "
              "并将当前用户加入 quorlin 组，或为客户端授予 CAP_NET_ADMIN 能力");
    EXPECT_EQ(sentences[1],
              "创建底层虚拟网卡失败: 创建虚拟网卡需要网络管理权限，请启动 Quorlin 隧道服务 "
              "(quorlin-service)，或为客户端授予 CAP_NET_ADMIN 能力");
    EXPECT_EQ(sentences[2], "创建虚拟网络适配器 (TUN) [Quorlin] 失败: Operation not permitted");
}

}  // namespace
}  // namespace quorlin
