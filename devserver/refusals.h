#pragma once
// Refusal texts shared by several handlers. Every block names "阻断", which the client's page
// takes as a block by the server.

namespace quorlin::devserver {

inline constexpr const char* kNotAnObject = "请求体必须是 JSON 对象";
inline constexpr const char* kAccountBlocked = "该账号已被管理员阻断，禁止接入企业网络";
inline constexpr const char* kDeviceBlocked = "当前终端已被网关管理员阻断，禁止接入企业网络";
inline constexpr const char* kTunnelBlocked = "当前终端已被网关管理员阻断，拒绝建立安全隧道";
inline constexpr const char* kHeartbeatBlocked =
    "当前终端已被网关管理员强制阻断下线，隧道会话已吊销";
inline constexpr const char* kFlowDenied = "访问目标已被零信任策略阻断";
inline constexpr const char* kBadToken = "登录令牌无效或已过期，请重新登录";

}  // namespace quorlin::devserver
