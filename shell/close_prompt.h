#pragma once
// Closing the window while the tunnel is up, with a tray to keep it in: the window asks
// whether to keep the tunnel running in the tray (the window hides, the tray's "显示主窗口"
// brings it back) or to disconnect and quit. Without a tray host, closing quits as always,
// since a hidden window could not be brought back.

namespace quorlin {

inline constexpr const char* kClosePromptTitle = "安全隧道仍在运行";
inline constexpr const char* kClosePromptText =
    "关闭窗口后，零信任安全隧道可以在系统托盘中继续运行；也可以断开连接并退出客户端。";
inline constexpr const char* kClosePromptKeep = "保持连接并最小化到托盘";
inline constexpr const char* kClosePromptQuit = "断开连接并退出";

enum class CloseChoice { KeepInTray, Quit, StayOpen };

// Whether closing asks first.
inline bool closingAsks(bool trayHostPresent, bool tunnelUp) {
    return trayHostPresent && tunnelUp;
}

}  // namespace quorlin
