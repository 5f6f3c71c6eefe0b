#include <gtest/gtest.h>

#include "app/app.h"
#include "app/bound_methods.h"
#include "platform/log.h"
#include "tests/fakes/test_app.h"
#include "tests/support/http_test_server.h"

namespace quorlin {
namespace {

using test::HttpTestServer;
using test::ScriptedReply;

constexpr const char* kLoginPath = "/api/v1/client/login";

Json signedInReply(const Json& user = Json{{"name", "张三"}, {"emp_no", "E1001"}}) {
    return Json{
        {"code", 200},
        {"message", "ok"},
        {"data",
         {{"token", "tok-3f9a"}, {"user", user}, {"device", {{"id", 7}, {"vip", "10.8.0.9"}}}}}};
}

class LoginTest : public ::testing::Test {
  protected:
    void SetUp() override { useServerURL(server.baseUrl() + "//"); }

    void useServerURL(const std::string& url, bool remember = false) {
        ClientLocalConfig cfg = app->GetClientConfig();
        cfg.serverURL = url;
        cfg.rememberPassword = remember;
        app->SaveClientConfig(cfg);
    }

    // The sign-in state, read in one step.
    Json state() {
        SignedIn signedIn = app->signIn().current();
        return Json{{"token", signedIn.token},
                    {"user", signedIn.user},
                    {"device", signedIn.device},
                    {"isLoggedIn", signedIn.loggedIn}};
    }

    HttpTestServer server;
    test::TestApp t;
    std::unique_ptr<App> app = t.start();
};

TEST_F(LoginTest, SendsTheSignInBodyToTheTrimmedBaseURL) {
    server.on(kLoginPath, ScriptedReply::json(signedInReply()));
    app->Login("E1001", "  pass word ", "", "", "");

    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, kLoginPath);  // the trailing "//" is gone
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    EXPECT_EQ(seen[0].header("Authorization"), std::nullopt);
    Json info = app->GetSystemInfo();
    EXPECT_EQ(seen[0].json(), (Json{{"username", "E1001"},
                                    {"password", "  pass word "},
                                    {"mfa", ""},
                                    {"setup_secret", ""},
                                    {"device_name", "PC1"},
                                    {"device_type", "windows"},
                                    {"os", info["os"]},
                                    {"mac", "aa:bb:cc:dd:ee:01"},
                                    {"device_uuid", info["device_uuid"]}}));
}

TEST_F(LoginTest, NewPasswordIsSentOnlyWhenGiven) {
    server.on(kLoginPath, ScriptedReply::json(signedInReply()));
    app->Login("E1001", "old-secret", "", "", "new-secret");
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].json()["new_password"], "new-secret");
    EXPECT_EQ(seen[0].json()["mfa"], "");
}

TEST_F(LoginTest, PasswordLengthCountsBytesAfterTrimming) {
    server.on(kLoginPath, ScriptedReply::json(signedInReply()));
    for (const char* tooShort : {"abcde   ", "   abcde", " \u3000abcd\t", ""}) {
        EXPECT_EQ(app->Login("E1001", tooShort, "", "", ""),
                  (Json{{"success", false}, {"message", "接入访问密码长度不能少于 6 位"}}))
            << tooShort;
    }
    EXPECT_TRUE(server.requests().empty());

    EXPECT_EQ(app->Login("E1001", "密码", "", "", "")["success"], true);  // six bytes
    EXPECT_EQ(server.requests().size(), 1u);
}

struct OutcomeCase {
    const char* name;
    std::string replyBody;
    Json expected;
};

class LoginOutcome : public LoginTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(LoginOutcome, AnswersAndLeavesTheStateAlone) {
    // An earlier completed sign-in, whose state an unfinished one must not touch.
    server.on(kLoginPath, ScriptedReply::json(signedInReply()));
    ASSERT_EQ(app->Login("E1001", "secret-1", "", "", "")["success"], true);
    Json before = state();
    ClientLocalConfig cfgBefore = app->GetClientConfig();

    ScriptedReply reply;
    reply.body = GetParam().replyBody;
    server.on(kLoginPath, reply);
    EXPECT_EQ(app->Login("other", "secret-2", "", "", ""), GetParam().expected);
    EXPECT_EQ(state(), before);
    EXPECT_EQ(app->GetClientConfig(), cfgBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoginOutcome,
    ::testing::Values(OutcomeCase{"RefusedWithoutMessage",
                                  R"({"code":401,"message":""})",
                                  {{"success", false}, {"message", "认证失败，请检查账号密码"}}},
                      OutcomeCase{"RefusedWithMessage",
                                  R"({"code":403,"message":"设备已被阻断"})",
                                  {{"success", false}, {"message", "设备已被阻断"}}},
                      OutcomeCase{"CodeAbsentIsARefusal",
                                  R"({"data":{"token":"x"}})",
                                  {{"success", false}, {"message", "认证失败，请检查账号密码"}}},
                      OutcomeCase{"NotJson",
                                  "<html>502</html>",
                                  {{"success", false}, {"message", "解析服务端响应失败"}}},
                      OutcomeCase{"DataNotAnObject",
                                  R"({"code":200,"data":[1]})",
                                  {{"success", false}, {"message", "解析服务端响应失败"}}},
                      OutcomeCase{"DataNestedFiveThousandLevels",
                                  R"({"code":200,"data":{"user":)" + std::string(5000, '[') +
                                      std::string(5000, ']') + "}}",
                                  {{"success", false}, {"message", "解析服务端响应失败"}}},
                      OutcomeCase{"TrailingBytesAfterARefusal",
                                  R"({"code":401,"message":"停用"} <!-- proxy -->)",
                                  {{"success", false}, {"message", "解析服务端响应失败"}}},
                      OutcomeCase{"CodeAsText",
                                  R"({"code":"200","data":{}})",
                                  {{"success", false}, {"message", "解析服务端响应失败"}}},
                      OutcomeCase{"PasswordChangeComesFirst",
                                  R"({"code":200,"data":{"need_change_pwd":true,"need_mfa":true,
                        "need_mfa_setup":true,"user_id":5,"username":"zs","name":"张三",
                        "emp_no":"E1001","message":"请修改初始密码","token":"t2"}})",
                                  {{"success", false},
                                   {"need_change_pwd", true},
                                   {"user_id", 5},
                                   {"username", "zs"},
                                   {"name", "张三"},
                                   {"emp_no", "E1001"},
                                   {"message", "请修改初始密码"}}},
                      OutcomeCase{"EnrolmentBeforeCode",
                                  R"({"code":200,"data":{"need_mfa_setup":true,"need_mfa":true,
                        "secret":"JBSW","otpauth_uri":"otpauth://totp/x","qr_code":"data:img",
                        "name":"张三"}})",
                                  {{"success", false},
                                   {"need_mfa_setup", true},
                                   {"user_id", nullptr},
                                   {"username", nullptr},
                                   {"name", "张三"},
                                   {"emp_no", nullptr},
                                   {"secret", "JBSW"},
                                   {"otpauth_uri", "otpauth://totp/x"},
                                   {"qr_code", "data:img"},
                                   {"message", nullptr}}},
                      OutcomeCase{"CodeRequired",
                                  R"({"code":200,"data":{"need_mfa":true,"need_change_pwd":false,
                        "emp_no":"E1001","message":"请输入动态码"}})",
                                  {{"success", false},
                                   {"need_mfa", true},
                                   {"user_id", nullptr},
                                   {"username", nullptr},
                                   {"name", nullptr},
                                   {"emp_no", "E1001"},
                                   {"message", "请输入动态码"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoginTest, AFlagWrittenAsTextDoesNotCount) {
    Json reply = signedInReply();
    reply["data"]["need_mfa"] = "true";
    reply["data"]["need_change_pwd"] = 1;
    server.on(kLoginPath, ScriptedReply::json(reply));
    Json answer = app->Login("E1001", "secret-1", "", "", "");
    EXPECT_EQ(answer["success"], true);
    EXPECT_EQ(answer["message"], "登录认证成功");
}

TEST_F(LoginTest, CompletedSignInKeepsTokenRecordsAndAccount) {
    server.on(kLoginPath, ScriptedReply::json(signedInReply()));
    Json answer = app->Login("E1001", "secret-1", "", "", "");
    Json user{{"name", "张三"}, {"emp_no", "E1001"}};
    Json device{{"id", 7}, {"vip", "10.8.0.9"}};
    EXPECT_EQ(
        answer,
        (Json{{"success", true}, {"message", "登录认证成功"}, {"user", user}, {"device", device}}));
    EXPECT_EQ(
        state(),
        (Json{{"token", "tok-3f9a"}, {"user", user}, {"device", device}, {"isLoggedIn", true}}));
    EXPECT_EQ(app->GetClientConfig().savedUsername, "E1001");
}

TEST_F(LoginTest, CodeOrSetupSecretMarksTheUserAsHavingAnAuthenticator) {
    struct Case {
        const char* code;
        const char* secret;
        bool forced;  // whether the server's false becomes true
    };
    const Case cases[] = {
        {"123456", "", true}, {"123456", "JBSW", true}, {"", "JBSW", true}, {"", "", false}};
    for (const auto& c : cases) {
        server.on(
            kLoginPath,
            ScriptedReply::json(signedInReply(Json{{"emp_no", "E1001"}, {"mfa_enabled", false}})));
        Json answer = app->Login("E1001", "secret-1", c.code, c.secret, "");
        EXPECT_EQ(answer["user"]["mfa_enabled"], c.forced) << c.code << "/" << c.secret;
        EXPECT_EQ(state()["user"]["mfa_enabled"], c.forced);
    }
    // A record that lacks the member gains it.
    server.on(kLoginPath, ScriptedReply::json(signedInReply(Json{{"emp_no", "E1001"}})));
    EXPECT_EQ(app->Login("E1001", "secret-1", "654321", "", "")["user"]["mfa_enabled"], true);
}

TEST_F(LoginTest, ANewSignInStartsFromAnEmptySession) {
    // Alice signs in; then bob, whose replies leave out some of the session's parts. Nothing
    // of alice's session may survive into his.
    const struct {
        const char* name;
        Json data;
        Json session;  // the state after bob's sign-in
    } cases[] = {
        {"NothingUsable",
         {{"token", 5}, {"user", "bob"}},
         {{"token", ""}, {"user", nullptr}, {"device", nullptr}, {"isLoggedIn", true}}},
        {"UserOnly",
         {{"user", {{"name", "bob"}}}},
         {{"token", ""}, {"user", {{"name", "bob"}}}, {"device", nullptr}, {"isLoggedIn", true}}},
        {"TokenOnly",
         {{"token", "tok-bob"}},
         {{"token", "tok-bob"}, {"user", nullptr}, {"device", nullptr}, {"isLoggedIn", true}}},
    };
    for (const auto& c : cases) {
        server.on(kLoginPath, ScriptedReply::json(signedInReply()));
        ASSERT_EQ(app->Login("alice", "secret-1", "", "", "")["success"], true) << c.name;
        server.on(kLoginPath, ScriptedReply::json({{"code", 200}, {"data", c.data}}));
        Json answer = app->Login("bob", "secret-2", "", "", "");
        EXPECT_EQ(answer["success"], true) << c.name;
        EXPECT_EQ(answer["user"], c.session["user"]) << c.name;
        EXPECT_EQ(answer["device"], c.session["device"]) << c.name;
        EXPECT_EQ(state(), c.session) << c.name;
    }
}

TEST_F(LoginTest, AnUnfinishedSignInKeepsTheEarlierSession) {
    server.on(kLoginPath, ScriptedReply::json(signedInReply()));
    ASSERT_EQ(app->Login("alice", "secret-1", "", "", "")["success"], true);
    Json before = state();
    server.on(kLoginPath, ScriptedReply::json({{"code", 200}, {"data", {{"need_mfa", true}}}}));
    EXPECT_EQ(app->Login("bob", "secret-2", "", "", "")["need_mfa"], true);
    EXPECT_EQ(state(), before);
}

TEST_F(LoginTest, RememberPasswordDecidesWhatIsStored) {
    server.on(kLoginPath, ScriptedReply::json(signedInReply()));
    // Off: a password stored earlier is emptied, in memory and in the file.
    t.dir.write("client_config.json",
                R"({"server_url":")" + server.baseUrl() +
                    R"(","remember_password":false,"saved_password":"old-plain"})");
    app = t.start();
    ASSERT_EQ(app->GetClientConfig().savedPassword, "old-plain");
    ASSERT_EQ(app->Login("E1001", " secret-1 ", "", "", "")["success"], true);
    EXPECT_EQ(app->GetClientConfig().savedPassword, "");
    EXPECT_EQ(app->GetClientConfig().savedUsername, "E1001");
    Json file = Json::parse(t.dir.read("client_config.json"));
    EXPECT_EQ(file["saved_password"], "");
    EXPECT_EQ(file["saved_username"], "E1001");

    // On: the untrimmed password is kept, and never written in plain.
    useServerURL(server.baseUrl(), true);
    ASSERT_EQ(app->Login("E1002", " secret-1 ", "", "", "")["success"], true);
    EXPECT_EQ(app->GetClientConfig().savedPassword, " secret-1 ");
    EXPECT_EQ(t.dir.read("client_config.json").find("secret-1"), std::string::npos);
    EXPECT_EQ(t.start()->GetClientConfig().savedPassword, " secret-1 ");
}

TEST_F(LoginTest, EmptyServerURLFailsAsTransportWithoutTheDefault) {
    useServerURL("");
    EXPECT_EQ(app->Login("E1001", "secret-1", "", "", ""),
              (Json{{"success", false},
                    {"message", "无法连接网关：网络链路不可达，请检查服务端运行状态与网络连接"}}));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(state()["isLoggedIn"].get<bool>());
}

TEST_F(LoginTest, TransportFailuresAreWorded) {
    server.on(kLoginPath, ScriptedReply::hangUp());
    EXPECT_EQ(
        app->Login("E1001", "secret-1", "", "", "")["message"],
        "无法连接网关 [" + server.hostAndPort() +
            "]：网关服务端已主动关闭或连接被提前切断 (EOF)，请核对服务端程序是否处于启动状态");

    std::string gone;
    {
        HttpTestServer closed;
        gone = closed.hostAndPort();
    }
    useServerURL("http://" + gone + "/");
    EXPECT_EQ(app->Login("E1001", "secret-1", "", "", "")["message"],
              "无法连接网关 [" + gone +
                  "]：网关拒绝连接 (服务未启动或监听端口异常)，请检查服务端进程与网络防火墙");
}

TEST_F(LoginTest, AServerURLWithoutSchemeSendsNothingAndIsATransportFailure) {
    server.on(kLoginPath, ScriptedReply::json(signedInReply()));
    useServerURL(server.hostAndPort() + "/");
    EXPECT_EQ(app->Login("E1001", "secret-1", "", "", ""),
              (Json{{"success", false},
                    {"message", "无法连接网关 [" + server.hostAndPort() +
                                    "]：网络链路不可达，请检查服务端运行状态与网络连接"}}));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(state()["isLoggedIn"].get<bool>());
}

TEST_F(LoginTest, ASignInIsSentOnceWhenTheServerHangsUpAKeptAliveConnection) {
    // The first sign-in leaves a kept-alive connection; the server reads the second one on it
    // and closes it without a reply.
    server.onSequence(kLoginPath, {ScriptedReply::json({{"code", 401}}), ScriptedReply::hangUp()});
    ASSERT_EQ(app->Login("E1001", "secret-1", "", "", "")["message"], "认证失败，请检查账号密码");
    Json answer = app->Login("E1001", "secret-1", "", "", "");
    EXPECT_EQ(answer["success"], false);
    EXPECT_NE(answer["message"].get<std::string>().find("(EOF)"), std::string::npos) << answer;
    EXPECT_EQ(server.requestsTo(kLoginPath).size(), 2u);
}

TEST_F(LoginTest, IsBoundWithFiveTextArguments) {
    server.on(kLoginPath, ScriptedReply::json(signedInReply()));
    BoundTable table = bindApp(*app);
    auto answer = table.call("Login", Json::array({"E1001", "secret-1", "", "", ""}));
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ((*answer)["success"], true);
    EXPECT_FALSE(table.call("Login", Json::array({"E1001", "secret-1", "", ""})).ok());
    EXPECT_FALSE(table.call("Login", Json::array({"E1001", 123456, "", "", ""})).ok());
}

TEST_F(LoginTest, NoLogLineOrMessageShowsThePasswordOrToken) {
    std::vector<std::string> lines;
    std::mutex linesMu;
    setLogSink([&](const std::string& line) {
        std::lock_guard lock(linesMu);
        lines.push_back(line);
    });
    std::vector<Json> answers;
    server.on(kLoginPath, ScriptedReply::json(signedInReply()));
    answers.push_back(app->Login("E1001", "pw-SECRET-1", "", "", ""));
    server.on(kLoginPath, ScriptedReply::hangUp());
    answers.push_back(app->Login("E1001", "pw-SECRET-1", "", "", "pw-SECRET-2"));
    server.on(kLoginPath, ScriptedReply::json({{"code", 401}}));
    answers.push_back(app->Login("E1001", "pw-SECRET-1", "", "", ""));
    setLogSink({});

    for (const auto& line : lines) {
        EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
        EXPECT_EQ(line.find("tok-3f9a"), std::string::npos) << line;
    }
    for (const auto& answer : answers) {
        EXPECT_EQ(answer["message"].get<std::string>().find("SECRET"), std::string::npos);
        EXPECT_EQ(answer.dump().find("tok-3f9a"), std::string::npos);
    }
}

}  // namespace
}  // namespace quorlin
