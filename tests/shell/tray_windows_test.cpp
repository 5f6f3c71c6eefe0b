// The Windows tray's menu and the icon's life on a desktop that may have no taskbar (Wine).

#include <gtest/gtest.h>

#include "shell/tray.h"
#include "shell/tray_menu_windows.h"

namespace quorlin {
namespace {

using namespace std::chrono_literals;

std::vector<TrayMenuItem> connectedMenu(bool signedIn, bool keepOnClose = false) {
    TrayState state;
    state.signedIn(signedIn);
    state.keepOnClose(keepOnClose);
    state.connecting("GW1");
    state.connected("GW1", std::chrono::steady_clock::now());
    return state.view(std::chrono::steady_clock::now()).menu;
}

std::wstring menuText(HMENU menu, UINT position) {
    wchar_t text[64] = {};
    GetMenuStringW(menu, position, text, 64, MF_BYPOSITION);
    return text;
}

TEST(TrayMenuWindows, ItemsKeepTheirOrderAndDisabledOnesAreGreyed) {
    HMENU menu = buildTrayMenu(connectedMenu(false));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(GetMenuItemCount(menu), 5);  // with the separator before "退出"
    EXPECT_EQ(menuText(menu, 0), L"显示主窗口");
    EXPECT_EQ(menuText(menu, 1), L"断开连接");
    EXPECT_EQ(menuText(menu, 2), L"关闭窗口时保持连接");
    EXPECT_EQ(menuText(menu, 4), L"退出");
    EXPECT_EQ(GetMenuState(menu, 2, MF_BYPOSITION) & MF_CHECKED, 0u) << "off unless switched on";
    EXPECT_EQ(GetMenuState(menu, 1, MF_BYPOSITION) & MF_GRAYED, static_cast<UINT>(MF_GRAYED));
    EXPECT_EQ(GetMenuState(menu, 0, MF_BYPOSITION) & MF_GRAYED, 0u);
    EXPECT_EQ(GetMenuItemID(menu, 1), 2u);
    DestroyMenu(menu);

    HMENU kept = buildTrayMenu(connectedMenu(false, true));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(GetMenuState(kept, 2, MF_BYPOSITION) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));
    EXPECT_EQ(GetMenuState(kept, 0, MF_BYPOSITION) & MF_CHECKED, 0u);
    DestroyMenu(kept);
}

TEST(TrayMenuWindows, CommandsMapToEnabledActionsOnly) {
    auto signedIn = connectedMenu(true);
    EXPECT_EQ(trayCommandAction(signedIn, 1), TrayAction::ShowWindow);
    EXPECT_EQ(trayCommandAction(signedIn, 2), TrayAction::Disconnect);
    EXPECT_EQ(trayCommandAction(signedIn, 3), TrayAction::KeepOnClose);
    EXPECT_EQ(trayCommandAction(signedIn, 4), TrayAction::Quit);
    EXPECT_EQ(trayCommandAction(signedIn, 0), std::nullopt);
    EXPECT_EQ(trayCommandAction(signedIn, 5), std::nullopt);
    EXPECT_EQ(trayCommandAction(connectedMenu(false), 2), std::nullopt)
        << "greyed while signed out";
}

TEST(TrayWindows, ShowsNotifiesAndGoesAwayWithOrWithoutATaskbar) {
    std::vector<TrayAction> actions;
    auto tray = makeTray([&](TrayAction action) { actions.push_back(action); });
    ASSERT_NE(tray, nullptr);
    TrayState state;
    state.signedIn(true);
    tray->show(state.view(std::chrono::steady_clock::now()));
    state.connecting("GW1");
    tray->show(state.view(std::chrono::steady_clock::now()));
    if (auto notice = state.linkLost())
        tray->notify(*notice);
    tray.reset();
    EXPECT_TRUE(actions.empty()) << "nothing acts on its own";
}

}  // namespace
}  // namespace quorlin
