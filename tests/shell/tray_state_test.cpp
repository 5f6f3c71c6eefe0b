// The tray's icon, tooltip, menu and notices through the client's states.

#include "shell/tray_state.h"

#include <gtest/gtest.h>

namespace quorlin {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const Clock::time_point t0 = Clock::time_point(10h);

std::vector<TrayMenuItem> menuWith(TrayAction toggle, const char* label, bool enabled,
                                   bool keepOnClose = false) {
    return {{TrayAction::ShowWindow, "显示主窗口", true},
            {toggle, label, enabled},
            {TrayAction::KeepOnClose, "关闭窗口时保持连接", true, true, keepOnClose},
            {TrayAction::Quit, "退出", true}};
}

TEST(TrayState, IconTooltipAndMenuFollowTheConnection) {
    TrayState tray;
    struct Step {
        const char* name;
        std::function<void()> apply;
        TrayIcon icon;
        const char* tooltip;
        std::vector<TrayMenuItem> menu;
    };
    const Step steps[] = {
        {"start, signed out", [] {}, TrayIcon::Disconnected,
         "Quorlin 零信任安全客户端\n隧道已断开 (未受保护)",
         menuWith(TrayAction::Connect, "连接", false)},
        {"signed in", [&] { tray.signedIn(true); }, TrayIcon::Disconnected,
         "Quorlin 零信任安全客户端\n隧道已断开 (未受保护)",
         menuWith(TrayAction::Connect, "连接", true)},
        {"connecting", [&] { tray.connecting("华东-上海 A"); }, TrayIcon::Connecting,
         "Quorlin 零信任安全客户端\n正在连接: 华东-上海 A",
         menuWith(TrayAction::Disconnect, "断开连接", true)},
        {"connected an hour ago", [&] { tray.connected("华东-上海 A", t0 - 3723s); },
         TrayIcon::Connected, "Quorlin 零信任安全客户端\n已连接: 华东-上海 A · 01:02:03",
         menuWith(TrayAction::Disconnect, "断开连接", true)},
        {"reconnecting", [&] { tray.reconnecting(); }, TrayIcon::Connecting,
         "Quorlin 零信任安全客户端\n正在重新连接: 华东-上海 A",
         menuWith(TrayAction::Disconnect, "断开连接", true)},
        {"back, just now", [&] { tray.connected("华东-上海 A", t0); }, TrayIcon::Connected,
         "Quorlin 零信任安全客户端\n已连接: 华东-上海 A · 00:00:00",
         menuWith(TrayAction::Disconnect, "断开连接", true)},
        {"signed out while connected", [&] { tray.signedIn(false); }, TrayIcon::Connected,
         "Quorlin 零信任安全客户端\n已连接: 华东-上海 A · 00:00:00",
         menuWith(TrayAction::Disconnect, "断开连接", false)},
        {"disconnected", [&] { tray.disconnected(); }, TrayIcon::Disconnected,
         "Quorlin 零信任安全客户端\n隧道已断开 (未受保护)",
         menuWith(TrayAction::Connect, "连接", false)},
        {"keeping the tunnel on close", [&] { tray.keepOnClose(true); }, TrayIcon::Disconnected,
         "Quorlin 零信任安全客户端\n隧道已断开 (未受保护)",
         menuWith(TrayAction::Connect, "连接", false, true)},
        {"and not again", [&] { tray.keepOnClose(false); }, TrayIcon::Disconnected,
         "Quorlin 零信任安全客户端\n隧道已断开 (未受保护)",
         menuWith(TrayAction::Connect, "连接", false)},
    };
    for (const auto& step : steps) {
        step.apply();
        TrayView view = tray.view(t0);
        EXPECT_EQ(view.icon, step.icon) << step.name;
        EXPECT_EQ(view.tooltip, step.tooltip) << step.name;
        EXPECT_EQ(view.menu, step.menu) << step.name;
        for (const auto& item : view.menu)
            EXPECT_EQ(tray.allows(item.action), item.enabled) << step.name << " " << item.label;
    }
}

TEST(TrayState, NoticesComeOnlyFromTheirTransitions) {
    TrayState tray;
    tray.signedIn(true);
    EXPECT_FALSE(tray.linkLost().has_value()) << "a lost link while disconnected does nothing";
    EXPECT_FALSE(tray.reconnecting().has_value());

    tray.connecting("GW1");
    EXPECT_FALSE(tray.connected("GW1", t0).has_value()) << "a first connect is no news";
    auto dropped = tray.reconnecting();
    ASSERT_TRUE(dropped.has_value());
    EXPECT_EQ(dropped->body, "与网关 GW1 的连接已中断，正在重新连接...");
    auto restored = tray.connected("GW1", t0);
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(restored->body, "已重新连接至网关 GW1，安全隧道已恢复");

    auto lost = tray.linkLost();
    ASSERT_TRUE(lost.has_value());
    EXPECT_EQ(lost->title, "Quorlin 零信任安全客户端");
    EXPECT_EQ(lost->body, "与网关 GW1 的连接已中断，安全隧道已断开");
    EXPECT_EQ(tray.view(t0).icon, TrayIcon::Disconnected);

    tray.connecting("GW1");
    tray.connected("GW1", t0);
    tray.disconnected();
    EXPECT_FALSE(tray.linkLost().has_value()) << "after the user's own disconnect";
    auto blocked = tray.blocked();
    ASSERT_TRUE(blocked.has_value());
    EXPECT_EQ(blocked->body, "当前终端已被网关管理员强制阻断下线，安全隧道已断开");
}

TEST(TrayState, GatewayNamesLoseUrlsAndLineBreaksAndStayShort) {
    struct Case {
        std::string name;
        std::string shown;
    };
    const Case cases[] = {
        {"华东-上海 A", "华东-上海 A"},
        {"", "Quorlin 核心主网关"},
        {"GW https://10.0.0.1:8443/api?token=abc", "GW"},
        {"wss://gw.example.test/x", "Quorlin 核心主网关"},
        {"line\none\tand\r two", "line one and two"},
        {std::string(70, 'x'), std::string(64, 'x')},
        {std::string(63, 'x') + "网关", std::string(63, 'x') + "网"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trayGatewayName(c.name), c.shown) << c.name;

    TrayState tray;
    tray.connecting("GW https://10.0.0.1/?token=abc");
    auto notice = tray.linkLost();
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->body.find("://"), std::string::npos);
    EXPECT_EQ(notice->body.find("token"), std::string::npos);
}

TEST(TrayState, ConnectedTimeCountsHoursPastADay) {
    EXPECT_EQ(connectedTimeText(0s), "00:00:00");
    EXPECT_EQ(connectedTimeText(59s), "00:00:59");
    EXPECT_EQ(connectedTimeText(360000s), "100:00:00");
    EXPECT_EQ(connectedTimeText(-5s), "00:00:00");
}

}  // namespace
}  // namespace quorlin
