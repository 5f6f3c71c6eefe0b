#pragma once
// The sentences the user and the log get about the tunnel, kept apart from the rest of the
// application's texts. The page relies on them byte for byte.

namespace quorlin {

// The first words of every failed tunnel start, before ": " and the reason.
inline constexpr const char* kTunnelStartFailedMessage = "创建底层虚拟网卡失败";
// The reason of a start without the rights to make the adapter (and, through the service, of an
// absent or refusing service).
inline constexpr const char* kTunnelRightsMessage =
    "创建 Windows 底层虚拟网卡必须具有管理员权限，请右键选择【以管理员身份运行】客户端";
// The lost-link reason when the privileged service ends while a tunnel is up.
inline constexpr const char* kTunnelServiceGoneMessage = "本机隧道服务已停止运行";

}  // namespace quorlin
