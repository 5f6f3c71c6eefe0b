#include "app/platform_wording.h"

#include <gtest/gtest.h>

#include "app/messages.h"
#include "app/tunnel_wording.h"
#include "platform/result.h"

namespace quorlin {
namespace {

// On Windows every sentence reads exactly as it always has.
TEST(PlatformWording, WindowsKeepsItsTextsByteForByte) {
    EXPECT_EQ(privilegesMessage(false),
              "缺少管理员权限，请右键选择【以管理员身份运行】以允许虚拟网卡与路由注入");
    const tunnel::Wording& w = appTunnelWording();
    EXPECT_EQ(Error::wrap(w.startFailed(), Error(w.missingRights())).message,
              "创建底层虚拟网卡失败: 创建 Windows 底层虚拟网卡必须具有管理员权限，"
              "请右键选择【以管理员身份运行】客户端");
    EXPECT_EQ(Error::wrap(w.adapterCreateFailed("Quorlin"), Error("Element not found.")).message,
              "创建 Windows 虚拟网络适配器 [Quorlin] 失败: Element not found.");
}

}  // namespace
}  // namespace quorlin
