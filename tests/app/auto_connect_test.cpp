// Auto-connect at start: the remembered account signs in, the gateway connected through last
// (kept across starts) is picked, and every reason not to stops it before anything is sent.

#include "app/auto_connect.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/bound_methods.h"
#include "tests/fakes/fake_tunnel_engine.h"
#include "tests/fakes/test_app.h"
#include "tests/support/http_test_server.h"

namespace quorlin {
namespace {

using test::ScriptedReply;

constexpr const char* kLoginPath = "/api/v1/client/login";
constexpr const char* kGatewaysPath = "/api/v1/client/gateways";
constexpr const char* kConfigPath = "/api/v1/client/config";

const Json kGateways = Json::array({
    {{"id", 1}, {"name", "本地开发网关"}, {"public_ip", "127.0.0.1"}},
    {{"id", 2}, {"name", "华东边缘节点"}, {"public_ip", "203.0.113.10"}},
});

Json loginReply(const Json& data) {
    return Json{{"code", 200}, {"message", "ok"}, {"data", data}};
}

class AutoConnect : public ::testing::Test {
  protected:
    void SetUp() override {
        t.engine = &engine;
        server.on(kLoginPath,
                  ScriptedReply::json(loginReply({{"token", "tok-1"},
                                                  {"user", {{"name", "张三"}, {"emp_no", "E1"}}},
                                                  {"device", {{"id", 7}, {"vip", "10.8.0.9"}}}})));
        server.on(kGatewaysPath,
                  ScriptedReply::json({{"code", 200}, {"message", "ok"}, {"data", kGateways}}));
        server.on(kConfigPath,
                  ScriptedReply::json({{"code", 200}, {"data", {{"assigned_vip", "10.8.0.9"}}}}));
    }

    // The settings as a file from an earlier run.
    void settings(bool autoConnect, bool remember, const std::string& password = "demo123456") {
        Json file{{"server_url", server.baseUrl()}, {"auto_connect", autoConnect},
                  {"device_uuid", "UUID-1"},        {"saved_username", "demouser"},
                  {"remember_password", remember},  {"saved_password", password}};
        t.dir.write("client_config.json", file.dump());
    }

    test::HttpTestServer server;
    test::FakeTunnelEngine engine;
    test::TestApp t;
};

TEST_F(AutoConnect, SignsInWithTheRememberedAccountAndPicksTheFirstGatewayTheFirstTime) {
    settings(true, true);
    auto app = t.start();
    Json answer = app->AutoConnect();
    EXPECT_EQ(answer["attempted"], true);
    EXPECT_EQ(answer["login"]["success"], true);
    EXPECT_EQ(answer["login"]["user"]["name"], "张三");
    EXPECT_EQ(answer["gateway"], kGateways[0]);
    auto logins = server.requestsTo(kLoginPath);
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].json()["username"], "demouser");
    EXPECT_EQ(logins[0].json()["password"], "demo123456");
    EXPECT_EQ(logins[0].json()["mfa"], "");
    EXPECT_TRUE(app->signIn().current().loggedIn);

    // Once a run: a page that loads again does not sign in again.
    Json again = app->AutoConnect();
    EXPECT_EQ(again["attempted"], false);
    EXPECT_EQ(server.requestsTo(kLoginPath).size(), 1u);
}

TEST_F(AutoConnect, PicksTheGatewayConnectedThroughLastAfterARestart) {
    settings(true, true);
    {
        auto app = t.start();
        ASSERT_EQ(app->AutoConnect()["attempted"], true);
        Json chosen = kGateways[1];
        chosen["listen_port"] = 51820.0;  // as the page hands a record back
        ASSERT_EQ(app->ConnectTunnel(chosen)["success"], true);
        app->DisconnectTunnel();
    }
    auto restarted = t.start();
    EXPECT_EQ(restarted->AutoConnect()["gateway"], kGateways[1]);

    // A gateway no longer listed: the first one.
    server.on(kGatewaysPath, ScriptedReply::json({{"code", 200}, {"data", {kGateways[0]}}}));
    auto third = t.start();
    EXPECT_EQ(third->AutoConnect()["gateway"], kGateways[0]);
}

TEST_F(AutoConnect, AFailedConnectIsNotRememberedAsTheChoice) {
    settings(true, true);
    {
        auto app = t.start();
        ASSERT_EQ(app->AutoConnect()["attempted"], true);
        engine.failStartsWith("no adapter");
        ASSERT_EQ(app->ConnectTunnel(kGateways[1])["success"], false);
    }
    auto restarted = t.start();
    EXPECT_EQ(restarted->AutoConnect()["gateway"], kGateways[0]);
}

TEST_F(AutoConnect, WithTheSettingOffNoChoiceIsKeptOnDisk) {
    settings(false, true);
    {
        auto app = t.start();
        ASSERT_EQ(app->Login("demouser", "demo123456", "", "", "")["success"], true);
        ASSERT_EQ(app->ConnectTunnel(kGateways[1])["success"], true);
        app->DisconnectTunnel();
    }
    EXPECT_FALSE(t.dir.exists("last_gateway.json"));
    // Switched on later, auto-connect starts from the first gateway.
    settings(true, true);
    EXPECT_EQ(t.start()->AutoConnect()["gateway"], kGateways[0]);
}

struct StepCase {
    const char* name;
    Json data;
    const char* flag;
};

class AutoConnectStopsAtAStep : public AutoConnect,
                                public ::testing::WithParamInterface<StepCase> {};

TEST_P(AutoConnectStopsAtAStep, AndNamesNoGateway) {
    settings(true, true);
    server.on(kLoginPath, ScriptedReply::json(loginReply(GetParam().data)));
    auto app = t.start();
    Json answer = app->AutoConnect();
    EXPECT_EQ(answer["attempted"], true);
    EXPECT_EQ(answer["login"][GetParam().flag], true) << answer.dump();
    EXPECT_EQ(answer["gateway"], nullptr);
    EXPECT_FALSE(app->signIn().current().loggedIn);
    EXPECT_TRUE(server.requestsTo(kGatewaysPath).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AutoConnectStopsAtAStep,
    ::testing::Values(
        StepCase{"Code", {{"need_mfa", true}, {"username", "demouser"}}, "need_mfa"},
        StepCase{"Enrolment", {{"need_mfa_setup", true}, {"secret", "S"}}, "need_mfa_setup"},
        StepCase{"NewPassword", {{"need_change_pwd", true}}, "need_change_pwd"}),
    [](const auto& info) { return info.param.name; });

TEST_F(AutoConnect, ARefusedSignInNamesNoGateway) {
    settings(true, true);
    server.on(kLoginPath, ScriptedReply::json({{"code", 401}, {"message", "密码错误"}}, 401));
    auto app = t.start();
    Json answer = app->AutoConnect();
    EXPECT_EQ(answer["attempted"], true);
    EXPECT_EQ(answer["login"], (Json{{"success", false}, {"message", "密码错误"}}));
    EXPECT_EQ(answer["gateway"], nullptr);
}

struct OffCase {
    const char* name;
    bool autoConnect;
    bool remember;
    const char* password;
    const char* message;
};

class AutoConnectOff : public AutoConnect, public ::testing::WithParamInterface<OffCase> {};

TEST_P(AutoConnectOff, SendsNothing) {
    settings(GetParam().autoConnect, GetParam().remember, GetParam().password);
    auto app = t.start();
    Json answer = app->AutoConnect();
    EXPECT_EQ(answer["attempted"], false);
    EXPECT_EQ(answer["message"], GetParam().message);
    EXPECT_TRUE(server.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AutoConnectOff,
    ::testing::Values(OffCase{"SettingOff", false, true, "demo123456", "未开启自动建立隧道"},
                      OffCase{"PasswordNotRemembered", true, false, "demo123456",
                              "未记住账号与密码，无法自动登录"},
                      OffCase{"NoPasswordKept", true, true, "", "未记住账号与密码，无法自动登录"}),
    [](const auto& info) { return info.param.name; });

TEST_F(AutoConnect, IsBoundForThePage) {
    settings(false, false);
    auto app = t.start();
    BoundTable table = bindApp(*app);
    auto answer = table.call("AutoConnect", Json::array());
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ((*answer)["attempted"], false);
    auto cancel = table.call("CancelReconnect", Json::array());
    ASSERT_TRUE(cancel);
    EXPECT_EQ((*cancel)["success"], false);
}

}  // namespace
}  // namespace quorlin
