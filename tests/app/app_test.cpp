#include <gtest/gtest.h>

#include "app/app.h"
#include "app/bound_methods.h"
#include "app/platform_wording.h"
#include "tests/fakes/test_app.h"

namespace quorlin {
namespace {

TEST(AppEvents, DroppedBeforeStartupDeliveredAfter) {
    test::TestApp t;
    auto app = t.start();
    app->emit("tunnel:kicked", "early");
    EXPECT_TRUE(t.desktop.events().empty());
    app->startup(&t.desktop);
    app->emit("tunnel:disconnected", "链路断开");
    EXPECT_EQ(t.desktop.events(),
              (std::vector<test::RecordedEvent>{{"tunnel:disconnected", "链路断开"}}));
}

TEST(AppStartup, FitsTheWindowToTheScreen) {
    test::TestApp t;
    t.desktop.screenList = std::vector<ScreenInfo>{ScreenInfo{1366, 700, 96, 96, true, true}};
    auto app = t.start();
    app->startup(&t.desktop);
    EXPECT_EQ(app->desktop(), &t.desktop);
    EXPECT_EQ(t.desktop.windowSize(), std::make_pair(430, 648));
}

TEST(AppFields, StartAbsentOrEmpty) {
    test::TestApp t;
    auto app = t.start();
    SignedIn signedIn = app->signIn().current();
    SessionState session = app->session().state();
    EXPECT_TRUE(signedIn.user.is_null());
    EXPECT_TRUE(signedIn.device.is_null());
    EXPECT_TRUE(session.node.is_null());
    EXPECT_EQ(session.rxRate, "0 KB/s");
    EXPECT_EQ(session.txRate, "0 KB/s");
    EXPECT_FALSE(signedIn.loggedIn);
    EXPECT_FALSE(session.connected);
}

TEST(Clipboard, FalseBeforeStartupThenTheShellsAnswer) {
    test::TestApp t;
    auto app = t.start();
    EXPECT_FALSE(app->CopyToClipboard("10.8.0.5:22"));
    EXPECT_EQ(t.desktop.clipboard(), std::nullopt);

    app->startup(&t.desktop);
    EXPECT_TRUE(app->CopyToClipboard("10.8.0.5:22"));
    EXPECT_EQ(t.desktop.clipboard(), "10.8.0.5:22");
    t.desktop.clipboardFails = true;
    EXPECT_FALSE(app->CopyToClipboard("other"));
}

TEST(Privileges, ReportsBothOutcomes) {
    test::TestApp t;
    auto app = t.start();
    Json granted = app->CheckPrivileges();
    EXPECT_EQ(granted["has_admin"], true);
    EXPECT_EQ(granted["message"], "具备系统底层网络控制权限");

    t.admin = false;
    Json refused = app->CheckPrivileges();
    EXPECT_EQ(refused["has_admin"], false);
    EXPECT_EQ(refused["message"], platformWording().missingRightsAdvice);
    EXPECT_TRUE(refused["os"].is_string());

    // Exactly these keys, in this order, with rights and without.
    for (const Json& answer : {granted, refused}) {
        std::vector<std::string> keys;
        for (const auto& [key, value] : answer.items())
            keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string>{"has_admin", "os", "message"})) << answer.dump();
    }
}

TEST(Privileges, TheConnectionStateNamesWhoHoldsTheRights) {
    test::TestApp t;
    auto app = t.start();
    EXPECT_EQ(
        app->GetConnectionState(),
        (Json{{"reconnecting", false}, {"reconnect_attempt", 0}, {"rights_source", "process"}}));
    t.admin = false;
    EXPECT_EQ(app->GetConnectionState()["rights_source"], "");
    BoundTable table = bindApp(*app);
    auto bound = table.call("GetConnectionState", Json::array());
    ASSERT_TRUE(bound.ok()) << bound.error().message;
    EXPECT_EQ((*bound)["reconnecting"], false);
}

TEST(OpenUrl, PassesTheUrlWholeAndWordsAFailure) {
    test::TestApp t;
    auto app = t.start();
    const std::string url = "https://portal.example/a?x=1&y=2|3^<4>";
    EXPECT_EQ(app->OpenURL(url), "已在浏览器中打开");
    EXPECT_EQ(t.urls.opened, std::vector<std::string>{url});

    t.urls.failure = "exec: no handler";
    EXPECT_EQ(app->OpenURL(url), "打开失败: exec: no handler");
}

}  // namespace
}  // namespace quorlin
