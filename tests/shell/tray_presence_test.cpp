// The tray over the real App: a recording tray in place of the system's, and a queue the
// test drains in place of the UI thread.

#include "shell/tray_presence.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include "tests/fakes/fake_tunnel_engine.h"
#include "tests/fakes/test_app.h"
#include "tests/support/http_test_server.h"
#include "tests/support/wait.h"

namespace quorlin {
namespace {

using namespace std::chrono_literals;
using test::RecordedEvent;
using test::ScriptedReply;

class RecordingTray final : public Tray {
  public:
    bool hostPresent() const override { return true; }
    void show(const TrayView& view) override {
        std::lock_guard lock(mu);
        views.push_back(view);
    }
    void notify(const TrayNotice& notice) override {
        std::lock_guard lock(mu);
        notices.push_back(notice);
    }
    std::mutex mu;
    std::vector<TrayView> views;
    std::vector<TrayNotice> notices;
};

class TrayPresenceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server.on("/api/v1/client/gateways", ScriptedReply::json({{"code", 200},
                                                                  {"data",
                                                                   {{{"id", 1},
                                                                     {"name", "GW A"},
                                                                     {"public_ip", "127.0.0.1"},
                                                                     {"is_master", true}}}}}));
        server.on("/api/v1/client/config",
                  ScriptedReply::json({{"code", 200}, {"data", {{"assigned_vip", "10.8.0.5"}}}}));
        server.on("/api/v1/client/heartbeat", ScriptedReply::json({{"code", 200}}));
        server.on("/api/v1/client/disconnect", ScriptedReply::json({{"code", 200}}));
        t.engine = &engine;
        t.dir.write("client_config.json", "{\"server_url\": \"" + server.baseUrl() + "\"}");
        app = t.start();
        hooks.post = [this](std::function<void()> work) {
            std::lock_guard lock(queueMu);
            queue.push_back(std::move(work));
        };
        hooks.showWindow = [this] { ++shown; };
        hooks.quit = [this] { ++quits; };
        presence = newPresence();
    }

    // The tray as a start of the window makes it.
    std::unique_ptr<TrayPresence> newPresence() {
        return std::make_unique<TrayPresence>(*app, hooks, [this](TrayActions act) {
            this->act = act;
            auto made = std::make_unique<RecordingTray>();
            tray = made.get();
            return made;
        });
    }

    void TearDown() override { presence.reset(); }

    // Runs what was posted to the "UI thread" until `done`.
    bool drainUntil(const std::function<bool()>& done) {
        return test::waitUntil([&] {
            std::deque<std::function<void()>> now;
            {
                std::lock_guard lock(queueMu);
                now.swap(queue);
            }
            for (auto& work : now)
                work();
            return done();
        });
    }

    TrayView lastView() {
        std::lock_guard lock(tray->mu);
        return tray->views.back();
    }
    std::vector<TrayNotice> notices() {
        std::lock_guard lock(tray->mu);
        return tray->notices;
    }
    bool menuAllows(TrayAction action) {
        for (const auto& item : lastView().menu)
            if (item.action == action)
                return item.enabled;
        return false;
    }
    void signIn() {
        SignedIn session;
        session.loggedIn = true;
        session.token = "tok-1";
        app->signIn().restore(session);
        app->GetGateways();
        presence->tick();
    }

    test::HttpTestServer server;
    test::FakeTunnelEngine engine;
    test::TestApp t;
    std::unique_ptr<App> app;
    std::mutex queueMu;
    std::deque<std::function<void()>> queue;  // guarded by queueMu
    TrayWindowHooks hooks;
    TrayActions act;
    RecordingTray* tray = nullptr;
    int shown = 0;
    int quits = 0;
    std::unique_ptr<TrayPresence> presence;
};

TEST_F(TrayPresenceTest, FollowsAppsOwnConnectAndTheMenuActsOnApp) {
    EXPECT_EQ(lastView().icon, TrayIcon::Disconnected);
    EXPECT_FALSE(menuAllows(TrayAction::Connect)) << "signed out";
    act(TrayAction::Connect);
    EXPECT_EQ(engine.starts(), 0);

    signIn();
    EXPECT_TRUE(menuAllows(TrayAction::Connect));
    t.clock.advance(10s);
    ASSERT_EQ(app->ConnectTunnel(Json{{"name", "GW A"}, {"public_ip", "127.0.0.1"}})["success"],
              true);
    t.clock.advance(65s);
    presence->tick();
    EXPECT_EQ(lastView().icon, TrayIcon::Connected);
    EXPECT_EQ(lastView().tooltip, "Quorlin 零信任安全客户端\n已连接: GW A · 00:01:05");

    act(TrayAction::Disconnect);
    EXPECT_TRUE(drainUntil([&] { return lastView().icon == TrayIcon::Disconnected; }));
    EXPECT_FALSE(app->presence().connected);

    act(TrayAction::Connect);
    EXPECT_TRUE(drainUntil([&] { return lastView().icon == TrayIcon::Connected; }));
    EXPECT_EQ(engine.starts(), 2) << "the tray connects to the gateway used last";
    EXPECT_TRUE(notices().empty()) << "the user's own connects and disconnects are no news";

    act(TrayAction::ShowWindow);
    act(TrayAction::Quit);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(quits, 1);
}

// The page is told of what the tray's menu did, so that its view follows: the disconnect
// before it runs, the connect with its answer once it stands.
TEST_F(TrayPresenceTest, ThePageHearsOfTheMenusConnectAndDisconnect) {
    app->startup(&t.desktop);
    signIn();
    ASSERT_EQ(app->ConnectTunnel(Json{{"name", "GW A"}, {"public_ip", "127.0.0.1"}})["success"],
              true);
    presence->tick();
    ASSERT_EQ(lastView().icon, TrayIcon::Connected);
    act(TrayAction::Disconnect);
    ASSERT_TRUE(drainUntil([&] { return lastView().icon == TrayIcon::Disconnected; }));
    act(TrayAction::Connect);
    ASSERT_TRUE(drainUntil([&] { return lastView().icon == TrayIcon::Connected; }));

    std::vector<RecordedEvent> told;
    for (const RecordedEvent& event : t.desktop.events())
        if (event.name.ends_with("-elsewhere"))
            told.push_back(event);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0], (RecordedEvent{"tunnel:disconnected-elsewhere", ""}));
    EXPECT_EQ(told[1].name, "tunnel:connected-elsewhere");
    Json answer = Json::parse(told[1].arg);
    EXPECT_EQ(answer["success"], true);
    EXPECT_EQ(answer["assigned_vip"], "10.8.0.5");
}

TEST_F(TrayPresenceTest, ALostLinkAndABlockAreNotifiedWhenThePollCameFirst) {
    signIn();
    ASSERT_EQ(app->ConnectTunnel(Json{{"name", "GW A"}})["success"], true);
    presence->tick();
    engine.loseLink("read: connection reset");
    presence->tick();  // the poll sees the tunnel down before the event's work runs
    EXPECT_TRUE(drainUntil([&] { return notices().size() == 1; }));
    EXPECT_EQ(notices()[0].body, "与网关 GW A 的连接已中断，安全隧道已断开");

    app->handleKicked("设备已被阻断");
    EXPECT_TRUE(drainUntil([&] { return notices().size() == 2; }));
    EXPECT_EQ(notices()[1].body, "当前终端已被网关管理员强制阻断下线，安全隧道已断开");
}

TEST_F(TrayPresenceTest, TheReconnectionsCallbacksShowConnectingAndTheRestoredLink) {
    signIn();
    ASSERT_EQ(app->ConnectTunnel(Json{{"name", "GW A"}})["success"], true);
    presence->tick();
    app->notifyLinkReconnecting();
    EXPECT_TRUE(drainUntil([&] { return lastView().icon == TrayIcon::Connecting; }));
    app->notifyLinkRestored();
    EXPECT_TRUE(drainUntil([&] { return notices().size() == 2; }));
    EXPECT_EQ(notices()[1].body, "已重新连接至网关 GW A，安全隧道已恢复");
}

bool keepOnCloseChecked(const TrayView& view) {
    for (const auto& item : view.menu)
        if (item.action == TrayAction::KeepOnClose)
            return item.checkable && item.checked;
    ADD_FAILURE() << "no 关闭窗口时保持连接 in the menu";
    return false;
}

TEST_F(TrayPresenceTest, ClosingQuitsUnlessTheMenuKeepsTheTunnelAcrossRestarts) {
    signIn();
    ASSERT_EQ(app->ConnectTunnel(Json{{"name", "GW A"}})["success"], true);
    presence->tick();
    EXPECT_FALSE(presence->closeHidesWindow()) << "by default closing quits, connected or not";
    EXPECT_FALSE(keepOnCloseChecked(lastView()));
    EXPECT_FALSE(t.dir.exists("close_to_tray.json")) << "nothing written until the user asks";

    act(TrayAction::KeepOnClose);
    EXPECT_TRUE(keepOnCloseChecked(lastView()));
    EXPECT_TRUE(presence->closeHidesWindow());
    EXPECT_EQ(Json::parse(t.dir.read(kConfigFileName)).count("keep_tunnel_on_close"), 0u)
        << "the settings file keeps its keys";

    // Another start of the window over the same folder remembers the choice.
    presence.reset();
    presence = newPresence();
    EXPECT_TRUE(keepOnCloseChecked(lastView()));
    EXPECT_TRUE(presence->closeHidesWindow());
    ASSERT_EQ(app->DisconnectTunnel(), "虚拟网卡已卸载，安全隧道已断开并恢复本地网络路由");
    EXPECT_FALSE(presence->closeHidesWindow()) << "no tunnel to keep: closing quits";

    act(TrayAction::KeepOnClose);
    EXPECT_FALSE(keepOnCloseChecked(lastView()));
    presence.reset();
    presence = newPresence();
    EXPECT_FALSE(keepOnCloseChecked(lastView())) << "switched off again, also after a restart";
}

TEST_F(TrayPresenceTest, EventsAfterThePresenceHasGoneReachNothing) {
    signIn();
    presence.reset();
    app->handleKicked("");  // the listener is gone: nothing is posted
    std::lock_guard lock(queueMu);
    EXPECT_TRUE(queue.empty());
}

}  // namespace
}  // namespace quorlin
