// Drives the tray icon on a private session bus against the stand-in tray host and
// notification service: no host at first (nothing shown, hostPresent false), then the host
// appears and the item registers; its icon and tooltip follow connect and disconnect, the
// menu's disconnect reaches the shell, the connect item is disabled while signed out, a
// lost link is notified without secrets, and the host's going away is seen. Prints
// "tray: passed" and exits 0 when every step held, 1 otherwise.

#include <glib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "shell/tray.h"
#include "tests/gtk/probe_checks.h"
#include "tests/gtk/tray_host_standin.h"

namespace {

using namespace std::chrono_literals;
using quorlin::TrayAction;
using quorlin::test::TrayHostStandIn;
using SteadyClock = std::chrono::steady_clock;

quorlin::test::ProbeChecks checks("tray");

void check(bool ok, const std::string& what) {
    checks.check(ok, what);
}

// Runs the main context (where the tray answers) until `done` or the limit.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    return quorlin::test::iterateUntil(done, limit);
}

void pump(std::chrono::milliseconds span) {
    waitFor([] { return false; }, span);
}

// The shell's part: state in, view out, menu actions back into the state.
struct Shell {
    quorlin::TrayState state;
    std::vector<TrayAction> actions;
    std::unique_ptr<quorlin::Tray> tray;
    SteadyClock::time_point now = SteadyClock::now();

    void refresh() { tray->show(state.view(now)); }
};

int menuIdOf(const std::vector<TrayHostStandIn::MenuEntry>& menu, const std::string& label) {
    for (const auto& entry : menu) {
        if (entry.label == label)
            return entry.id;
    }
    return -1;
}

std::vector<TrayHostStandIn::MenuEntry> readMenu(TrayHostStandIn& host) {
    int before = host.menuReads();
    host.requestMenu();
    waitFor([&] { return host.menuReads() > before; });
    return host.menu();
}

bool iconIs(TrayHostStandIn& host, const std::string& name) {
    auto item = host.item();
    return item && item->iconName == name;
}

}  // namespace

int main() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr || *address == '\0') {
        std::printf("tray: FAILED no private session bus\n");
        return 1;
    }
    Shell shell;
    shell.tray = quorlin::makeTray([&](TrayAction action) {
        shell.actions.push_back(action);
        if (action == TrayAction::Disconnect && shell.state.allows(action)) {
            shell.state.disconnected();
            shell.refresh();
        }
    });
    shell.refresh();
    pump(300ms);
    check(!shell.tray->hostPresent(), "no tray host at first: the window closes as before");

    auto host = std::make_unique<TrayHostStandIn>(address);
    check(waitFor([&] { return host->ownsNames(); }), "the stand-in host owns its names");
    check(waitFor([&] { return shell.tray->hostPresent(); }),
          "the item registers once a host appears");
    check(waitFor([&] { return iconIs(*host, "network-vpn-disconnected-symbolic"); }),
          "the host reads the disconnected icon");
    auto item = host->item();
    check(item && item->properties["Menu"] == "objectpath '/MenuBar'", "the item names its menu");
    check(item && item->tooltipTitle == "Quorlin 零信任安全客户端", "the tooltip's title");

    auto menu = readMenu(*host);
    check(menu.size() == 4 && menu[0].label == "显示主窗口" &&
              menu[2].label == "关闭窗口时保持连接" && menu[2].toggleType == "checkmark" &&
              menu[2].toggleState == 0 && menu[3].label == "退出",
          "the menu: show window, connect, keep on close (off), quit");
    int connectId = menuIdOf(menu, "连接");
    check(connectId > 0 && !menu[static_cast<size_t>(connectId) - 1].enabled,
          "connect is disabled while signed out");
    host->requestClick(connectId);
    waitFor([&] { return host->clicksAnswered() == 1; });
    check(shell.actions.empty(), "a disabled item does nothing");

    shell.state.signedIn(true);
    shell.state.connecting("华东-上海 A");
    shell.refresh();
    check(waitFor([&] { return iconIs(*host, "network-vpn-acquiring-symbolic"); }),
          "connecting shows the acquiring icon");
    shell.state.connected("华东-上海 A", shell.now - 65s);
    shell.refresh();
    check(waitFor([&] {
              auto now = host->item();
              return now && now->iconName == "network-vpn-symbolic" &&
                     now->tooltipBody == "已连接: 华东-上海 A · 00:01:05";
          }),
          "connected shows the gateway and the time in the tooltip");

    menu = readMenu(*host);
    int disconnectId = menuIdOf(menu, "断开连接");
    check(disconnectId > 0 && menu[static_cast<size_t>(disconnectId) - 1].enabled,
          "disconnect is offered while connected");
    host->requestClick(disconnectId);
    check(waitFor([&] { return shell.actions.size() == 1; }) &&
              shell.actions[0] == TrayAction::Disconnect,
          "the menu's disconnect reaches the shell");
    check(waitFor([&] { return iconIs(*host, "network-vpn-disconnected-symbolic"); }),
          "the icon follows the disconnect");

    shell.state.connecting("GW https://10.0.0.1:8443/?token=abc");
    shell.state.connected("GW https://10.0.0.1:8443/?token=abc", shell.now);
    auto notice = shell.state.linkLost();
    shell.refresh();
    if (notice)
        shell.tray->notify(*notice);
    check(waitFor([&] { return host->notices().size() == 1; }), "a lost link is notified");
    auto notices = host->notices();
    if (!notices.empty()) {
        check(notices[0].appName == "Quorlin" && notices[0].summary == "Quorlin 零信任安全客户端",
              "the notice's application and title");
        check(notices[0].body == "与网关 GW 的连接已中断，安全隧道已断开",
              "the notice's text: " + notices[0].body);
        check(notices[0].body.find("://") == std::string::npos &&
                  notices[0].body.find("token") == std::string::npos,
              "no URL or token in the notice");
    }

    host.reset();
    check(waitFor([&] { return !shell.tray->hostPresent(); }), "the host's going away is seen");
    shell.tray.reset();

    if (checks.failures() == 0)
        std::printf("tray: passed\n");
    return checks.failures() == 0 ? 0 : 1;
}
