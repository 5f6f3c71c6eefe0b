// The tray kept in step with App's state, over a recording tray.

#include "shell/tray_controller.h"

#include <gtest/gtest.h>

namespace quorlin {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class RecordingTray final : public Tray {
  public:
    bool hostPresent() const override { return true; }
    void show(const TrayView& view) override { views.push_back(view); }
    void notify(const TrayNotice& notice) override { notices.push_back(notice); }
    std::vector<TrayView> views;
    std::vector<TrayNotice> notices;
};

const Clock::time_point t0 = Clock::time_point(5h);

ClientSnapshot signedIn() {
    ClientSnapshot client;
    client.signedIn = true;
    client.gateway = "GW1";
    return client;
}

TEST(TrayController, FollowsAConnectAndRedrawsOnlyOnChange) {
    RecordingTray tray;
    TrayController controller(tray, {});
    ClientSnapshot client = signedIn();
    controller.update(client, t0);
    controller.update(client, t0);
    ASSERT_EQ(tray.views.size(), 1u) << "nothing changed, nothing drawn";
    EXPECT_EQ(tray.views.back().icon, TrayIcon::Disconnected);

    client.connecting = true;
    controller.update(client, t0);
    EXPECT_EQ(tray.views.back().icon, TrayIcon::Connecting);

    client.connecting = false;
    client.connected = true;
    client.connectedSince = t0;
    controller.update(client, t0 + 61s);
    EXPECT_EQ(tray.views.back().icon, TrayIcon::Connected);
    EXPECT_EQ(tray.views.back().tooltip, "Quorlin 零信任安全客户端\n已连接: GW1 · 00:01:01");
    controller.update(client, t0 + 62s);
    EXPECT_EQ(tray.views.back().tooltip, "Quorlin 零信任安全客户端\n已连接: GW1 · 00:01:02")
        << "the time moves on";

    client.connected = false;
    controller.update(client, t0 + 63s);
    EXPECT_EQ(tray.views.back().icon, TrayIcon::Disconnected);
    EXPECT_TRUE(tray.notices.empty()) << "the user's own connect and disconnect are no news";
}

TEST(TrayController, EventsNotifyOnceAndTheNextPollAgrees) {
    RecordingTray tray;
    TrayController controller(tray, {});
    ClientSnapshot client = signedIn();
    client.connected = true;
    client.connectedSince = t0;
    controller.update(client, t0);

    controller.linkLost(t0 + 1s);
    ASSERT_EQ(tray.notices.size(), 1u);
    EXPECT_EQ(tray.notices[0].body, "与网关 GW1 的连接已中断，安全隧道已断开");
    EXPECT_EQ(tray.views.back().icon, TrayIcon::Disconnected);
    controller.linkLost(t0 + 1s);  // the engine and the heartbeat may both report it
    EXPECT_EQ(tray.notices.size(), 1u);

    client.connected = false;
    controller.update(client, t0 + 2s);
    EXPECT_EQ(tray.views.back().icon, TrayIcon::Disconnected);

    controller.blocked(t0 + 3s);
    ASSERT_EQ(tray.notices.size(), 2u);
    EXPECT_EQ(tray.notices[1].body, "当前终端已被网关管理员强制阻断下线，安全隧道已断开");
}

TEST(TrayController, ALostLinkIsNewsEvenWhenThePollSawTheTunnelDownFirst) {
    RecordingTray tray;
    TrayController controller(tray, {});
    ClientSnapshot client = signedIn();
    client.connected = true;
    client.connectedSince = t0;
    controller.update(client, t0);
    client.connected = false;
    controller.update(client, t0 + 1s);  // App marks the link down before it sends the event
    controller.linkLost(t0 + 1s);
    ASSERT_EQ(tray.notices.size(), 1u);
    EXPECT_EQ(tray.notices[0].body, "与网关 GW1 的连接已中断，安全隧道已断开");
    EXPECT_EQ(tray.views.back().icon, TrayIcon::Disconnected);

    // A poll in between means the drop was the user's own: a late event is no news.
    client.connected = true;
    controller.update(client, t0 + 2s);
    client.connected = false;
    controller.update(client, t0 + 3s);
    controller.update(client, t0 + 4s);
    controller.linkLost(t0 + 4s);
    EXPECT_EQ(tray.notices.size(), 1u);
}

TEST(TrayController, AReconnectionShowsConnectingAndNotifiesTheRestoredLink) {
    RecordingTray tray;
    TrayController controller(tray, {});
    ClientSnapshot client = signedIn();
    client.connected = true;
    client.connectedSince = t0;
    controller.update(client, t0);
    controller.reconnecting(t0 + 1s);
    EXPECT_EQ(tray.views.back().icon, TrayIcon::Connecting);
    ASSERT_EQ(tray.notices.size(), 1u);
    EXPECT_EQ(tray.notices[0].body, "与网关 GW1 的连接已中断，正在重新连接...");

    client.connectedSince = t0 + 3s;
    controller.restored(client, t0 + 3s);
    EXPECT_EQ(tray.views.back().icon, TrayIcon::Connected);
    ASSERT_EQ(tray.notices.size(), 2u);
    EXPECT_EQ(tray.notices[1].body, "已重新连接至网关 GW1，安全隧道已恢复");
    controller.update(client, t0 + 4s);
    EXPECT_EQ(tray.notices.size(), 2u) << "the next poll agrees and says nothing";
}

// The window's poll sees the reconnection as a connect under way, before or after the event;
// either way the return is notified once, whether the poll or the event sees it first.
TEST(TrayController, TheRestoredLinkIsNotifiedOnceWhateverTheOrderOfPollAndEvents) {
    for (bool pollFirst : {false, true}) {
        for (bool restoredByPoll : {false, true}) {
            SCOPED_TRACE(std::string(pollFirst ? "poll first" : "event first") +
                         (restoredByPoll ? ", restored by the poll" : ", restored by the event"));
            RecordingTray tray;
            TrayController controller(tray, {});
            ClientSnapshot client = signedIn();
            client.connected = true;
            client.connectedSince = t0;
            controller.update(client, t0);
            ClientSnapshot retrying = signedIn();
            retrying.connecting = true;
            if (pollFirst)
                controller.update(retrying, t0 + 1s);
            controller.reconnecting(t0 + 1s);
            controller.update(retrying, t0 + 2s);
            controller.update(retrying, t0 + 3s);
            client.connectedSince = t0 + 4s;
            if (restoredByPoll)
                controller.update(client, t0 + 4s);
            controller.restored(client, t0 + 4s);
            controller.update(client, t0 + 5s);
            ASSERT_EQ(tray.notices.size(), 2u);
            EXPECT_EQ(tray.notices[0].body, "与网关 GW1 的连接已中断，正在重新连接...");
            EXPECT_EQ(tray.notices[1].body, "已重新连接至网关 GW1，安全隧道已恢复");
            EXPECT_EQ(tray.views.back().icon, TrayIcon::Connected);
        }
    }
}

TEST(TrayController, MenuActionsReachTheHooksOnlyWhenAllowed) {
    RecordingTray tray;
    std::vector<std::string> called;
    TrayController controller(
        tray, {[&] { called.push_back("show"); }, [&] { called.push_back("connect"); },
               [&] { called.push_back("disconnect"); }, [&] { called.push_back("quit"); },
               [&] { called.push_back("keep"); }});
    ClientSnapshot client;  // signed out
    controller.update(client, t0);
    controller.act(TrayAction::Connect);
    controller.act(TrayAction::Disconnect);
    controller.act(TrayAction::ShowWindow);
    controller.act(TrayAction::KeepOnClose);  // the user's choice, signed in or not
    EXPECT_EQ(called, (std::vector<std::string>{"show", "keep"}));
    controller.keepOnClose(true, t0);
    EXPECT_TRUE(tray.views.back().menu.at(2).checked) << "the check mark follows";

    client = signedIn();
    controller.update(client, t0);
    controller.act(TrayAction::Connect);
    controller.act(TrayAction::Disconnect);  // nothing to disconnect yet
    client.connected = true;
    controller.update(client, t0);
    controller.act(TrayAction::Disconnect);
    controller.act(TrayAction::Quit);
    EXPECT_EQ(called, (std::vector<std::string>{"show", "keep", "connect", "disconnect", "quit"}));
}

}  // namespace
}  // namespace quorlin
