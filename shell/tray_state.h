#pragma once
// What the tray icon shows, whatever system draws it: an icon for the connection state, a
// tooltip naming the gateway and the time connected, and a short menu. It follows the
// client's own state (fed in by the shell from App), never the page's. Not thread-safe: the
// shell calls it from its UI thread.
//
// The notices of a block, a lost link and a restored link come from the same transitions, so
// that the tray and the notifications never disagree. Their texts carry the gateway's name
// only: never a password, a token or a URL.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quorlin {

enum class TrayIcon { Disconnected, Connecting, Connected };
enum class TrayAction { ShowWindow, Connect, Disconnect, KeepOnClose, Quit };

inline constexpr const char* kTrayTitle = "Quorlin 零信任安全客户端";
inline constexpr const char* kTrayShowWindow = "显示主窗口";
inline constexpr const char* kTrayConnect = "连接";
inline constexpr const char* kTrayDisconnect = "断开连接";
inline constexpr const char* kTrayKeepOnClose = "关闭窗口时保持连接";
inline constexpr const char* kTrayQuit = "退出";

struct TrayMenuItem {
    TrayAction action;
    std::string label;
    bool enabled = true;
    bool checkable = false;  // an on/off item, drawn with a check mark when `checked`
    bool checked = false;
    bool operator==(const TrayMenuItem&) const = default;
};

struct TrayView {
    TrayIcon icon = TrayIcon::Disconnected;
    std::string tooltip;  // first line kTrayTitle, then the state
    std::vector<TrayMenuItem> menu;
    bool operator==(const TrayView&) const = default;
};

struct TrayNotice {
    std::string title;
    std::string body;
};

class TrayState {
  public:
    using time_point = std::chrono::steady_clock::time_point;

    void signedIn(bool yes);
    void connecting(std::string gateway);
    // The link dropped and the client is trying again: the icon shows connecting.
    std::optional<TrayNotice> reconnecting();
    // After a reconnection, the notice that the link is back.
    std::optional<TrayNotice> connected(std::string gateway, time_point since);
    // The user's or the program's own disconnect: no notice.
    void disconnected();
    // Whether closing the window keeps the tunnel in the tray (the menu's check mark).
    void keepOnClose(bool on);
    // The link dropped and stays down.
    std::optional<TrayNotice> linkLost();
    // The control server blocked the device: the tunnel is down.
    std::optional<TrayNotice> blocked();

    TrayView view(time_point now) const;
    // Whether the menu item of `action` may be used now (the shell checks before acting).
    bool allows(TrayAction action) const;

  private:
    enum class Phase { Disconnected, Connecting, Reconnecting, Connected };

    bool signedIn_ = false;
    Phase phase_ = Phase::Disconnected;
    std::string gateway_;
    time_point since_{};
    bool keepOnClose_ = false;
};

// "HH:MM:SS", hours not wrapped, as the dashboard counts.
std::string connectedTimeText(std::chrono::seconds elapsed);
// A gateway name fit for a tooltip or a notice: no URL in it, no line breaks, at most 64
// characters (whole UTF-8 sequences); "Quorlin 核心主网关" when nothing is left.
std::string trayGatewayName(const std::string& name);

}  // namespace quorlin
