/*
 * Drives GetMFASetup and RebindMFA on an App against a local HTTP server with scripted replies,
 * checking both the JSON answers and the requests that arrive. A setup call that succeeds makes
 * two requests, a login POST that proves identity and then a GET for the new secret, while a
 * rebind makes a single POST. The fixture scripts success for all three paths, so a test replaces
 * just the reply it wants to change, before making the call. Requests pile up in the server during
 * a test, so counts and indexes cover its whole history. The account comes from app->user, guarded
 * by stateMu, or from the saved config.
 */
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
constexpr const char* kSetupPath = "/api/v1/client/mfa-setup";
constexpr const char* kRebindPath = "/api/v1/client/mfa-rebind";

// Scripted as the "data" object of the setup reply. The app is expected to return these fields
// flattened to the top level beside "success", not nested.
const Json kSetupData{{"secret", "NEWSECRET"},
                      {"otpauth_uri", "otpauth://totp/q"},
                      {"qr_code", "data:image/png"},
                      {"name", "张三"},
                      {"emp_no", "E1001"},
                      {"rebind_ticket", "ticket-1"},
                      {"is_rebind", true}};

class MfaTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The empty change still matters: configure itself points the app at the test server.
        configure([](ClientLocalConfig&) {});
        server.on(kLoginPath, ScriptedReply::json({{"code", 200}, {"data", Json::object()}}));
        server.on(kSetupPath, ScriptedReply::json({{"code", 200}, {"data", kSetupData}}));
        server.on(kRebindPath, ScriptedReply::json({{"code", 200}}));
    }

    // Edits the current config rather than building a new one, so fields set by an earlier call
    // survive. The server address is the exception: it is reset here each time, before the change
    // runs, so a change can still override it.
    template <typename Change>
    void configure(Change change) {
        ClientLocalConfig cfg = app->GetClientConfig();
        // The extra slash makes the path checks prove something: the expected paths start with one
        // slash, so joining must not produce two.
        cfg.serverURL = server.baseUrl() + "/";
        change(cfg);
        app->SaveClientConfig(cfg);
    }

    // Replaces the whole object, so an mfa_enabled mark left by an earlier call disappears with
    // it.
    void setUser(Json user) {
        std::lock_guard lock(app->stateMu);
        app->user = std::move(user);
    }
    // Returns a copy made under the lock, so callers can compare it without holding stateMu.
    Json user() {
        std::lock_guard lock(app->stateMu);
        return app->user;
    }

    // Declaration order matters here. app is initialised from t, so t must come first, and
    // destruction runs in reverse, so the app is gone before t and the server it talks to.
    HttpTestServer server;
    test::TestApp t;
    std::unique_ptr<App> app = t.start();
};

TEST_F(MfaTest, SetupProvesIdentityThenFetchesTheNewSecret) {
    setUser({{"emp_no", "E1001"}, {"username", "zs"}});
    // The outer spaces, & and = in the password show that it is neither trimmed nor mangled on the
    // way, while the blank code is trimmed down to an empty string.
    Json answer = app->GetMFASetup(" pa&ss=word ", "  ");

    EXPECT_EQ(answer, (Json{{"success", true},
                            {"secret", "NEWSECRET"},
                            {"otpauth_uri", "otpauth://totp/q"},
                            {"qr_code", "data:image/png"},
                            {"name", "张三"},
                            {"emp_no", "E1001"},
                            {"rebind_ticket", "ticket-1"},
                            {"is_rebind", true}}));
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].path, kLoginPath);
    EXPECT_EQ(seen[0].method, "POST");
    // The employee number is preferred to the user name "zs". Comparing the whole object also
    // rules out extra fields in the body.
    EXPECT_EQ(seen[0].json(), (Json{{"username", "E1001"},
                                    {"password", " pa&ss=word "},
                                    {"mfa", ""},
                                    {"device_uuid", app->GetClientConfig().deviceUUID}}));
    EXPECT_EQ(seen[1].path, kSetupPath);
    EXPECT_EQ(seen[1].method, "GET");
    EXPECT_EQ(seen[1].body, "");
    // Comparing the raw query fixes both the key order and the escaping: each space becomes +, &
    // becomes %26 and = becomes %3D.
    EXPECT_EQ(seen[1].query, "emp_no=E1001&password=+pa%26ss%3Dword+&old_code=");
    EXPECT_EQ(seen[1].queryValue("password"), " pa&ss=word ");  // arrives intact
    // Identity is proved by the password and code alone, so neither request may carry a session
    // header.
    for (const auto& request : seen)
        EXPECT_EQ(request.header("Authorization"), std::nullopt);
}

TEST_F(MfaTest, AccountNameIsEmployeeNumberThenUserNameThenSavedAccountThenPlaceholder) {
    // Setup and rebind have separate expectations because they part ways in the last row: with no
    // account known, setup falls back to "demouser" while rebind sends an empty string.
    struct Case {
        Json user;
        const char* saved;
        const char* setupAccount;
        const char* rebindAccount;
    };
    // A candidate is skipped when it is empty or not text. In the third row emp_no is the number
    // 42 and username is empty, so the saved account "s1" is used.
    const Case cases[] = {
        {{{"emp_no", "E1"}, {"username", "u1"}}, "s1", "E1", "E1"},
        {{{"emp_no", ""}, {"username", "u1"}}, "s1", "u1", "u1"},
        {{{"emp_no", 42}, {"username", ""}}, "s1", "s1", "s1"},
        {nullptr, "", "demouser", ""},
    };
    for (const auto& c : cases) {
        // Needed in each round: the successful rebind of the round before marked the user as
        // mfa_enabled, and with that mark the empty code below would be refused without any
        // request.
        setUser(c.user);
        configure([&](ClientLocalConfig& cfg) { cfg.savedUsername = c.saved; });
        app->GetMFASetup("secret-1", "");
        app->RebindMFA("secret-1", "", "", "", "");
        // Each round appends login, setup and rebind in that order, so the round's own requests
        // are the last three. After the second round they are entries 3, 4 and 5 of six.
        auto seen = server.requests();
        // Stops before the subtraction below could wrap around, as size() is unsigned.
        ASSERT_GE(seen.size(), 3u);
        EXPECT_EQ(seen[seen.size() - 3].json()["username"], c.setupAccount);
        EXPECT_EQ(seen[seen.size() - 2].queryValue("emp_no"), c.setupAccount);
        EXPECT_EQ(seen.back().json()["emp_no"], c.rebindAccount);
    }
}

// One call that must be refused from local state alone: the user and saved credentials to set up,
// the password and code to pass, and the exact answer expected.
struct LocalRefusalCase {
    // Becomes part of the gtest name, so it must be unique in the table and made of letters,
    // digits and underscores.
    const char* name;
    Json user;
    const char* savedUsername;
    const char* savedPassword;
    const char* password;
    const char* code;
    Json expected;
};

// MfaTest already derives from ::testing::Test, so the parameter comes through WithParamInterface;
// TestWithParam would bring in a second Test base.
class MfaLocalRefusal : public MfaTest, public ::testing::WithParamInterface<LocalRefusalCase> {};

TEST_P(MfaLocalRefusal, AnswersWithoutAnyRequest) {
    const auto& c = GetParam();
    // Remembering is on for every row, so whether the saved password is compared depends on the
    // row's own values. The code rows leave it empty, which lets "secret-1" get past the
    // comparison to the code check.
    configure([&](ClientLocalConfig& cfg) {
        cfg.rememberPassword = true;
        cfg.savedUsername = c.savedUsername;
        cfg.savedPassword = c.savedPassword;
    });
    setUser(c.user);
    EXPECT_EQ(app->GetMFASetup(c.password, c.code), c.expected);
    EXPECT_TRUE(server.requests().empty());
}

// Expected answers of the local checks. Their wording is part of the contract, since the tests
// compare whole objects.
const Json kNoPassword{{"success", false}, {"message", "请输入当前访问密码以确认本人操作"}};
const Json kMismatch{{"success", false}, {"message", "当前访问密码错误，身份核验失败"}};
// need_old_mfa sets this answer apart from a plain refusal. The wording differs from the answer
// given when the server is the one to ask for a code.
const Json kCodeMissing{{"success", false},
                        {"need_old_mfa", true},
                        {"message", "账号已绑定二次验证，请先输入原认证器显示的 6 位动态验证码"}};

// The password rows show that blank means empty after trimming, but that the comparison with the
// saved password is exact, so "right-pw " fails against "right-pw". An empty saved account does
// not switch the comparison off. The code rows need exactly six characters after trimming: "12345"
// has five, " 1234567" has seven and "   " has none.
INSTANTIATE_TEST_SUITE_P(
    Cases, MfaLocalRefusal,
    ::testing::Values(LocalRefusalCase{"SpacesOnlyPassword", nullptr, "", "", " \t ", "",
                                       kNoPassword},
                      LocalRefusalCase{"MistypedForTheSavedAccount",
                                       {{"emp_no", "E1"}},
                                       "E1",
                                       "right-pw",
                                       "wrong-pw",
                                       "",
                                       kMismatch},
                      LocalRefusalCase{"UntrimmedComparison",
                                       {{"emp_no", "E1"}},
                                       "E1",
                                       "right-pw",
                                       "right-pw ",
                                       "",
                                       kMismatch},
                      LocalRefusalCase{"NoSavedAccountStillCompares",
                                       {{"emp_no", "E1"}},
                                       "",
                                       "right-pw",
                                       "wrong-pw",
                                       "",
                                       kMismatch},
                      LocalRefusalCase{"FiveDigitCode",
                                       {{"emp_no", "E1"}, {"mfa_enabled", true}},
                                       "",
                                       "",
                                       "secret-1",
                                       "12345",
                                       kCodeMissing},
                      LocalRefusalCase{"SevenDigitCode",
                                       {{"emp_no", "E1"}, {"mfa_enabled", true}},
                                       "",
                                       "",
                                       "secret-1",
                                       " 1234567",
                                       kCodeMissing},
                      LocalRefusalCase{"NoCode",
                                       {{"emp_no", "E1"}, {"mfa_enabled", true}},
                                       "",
                                       "",
                                       "secret-1",
                                       "   ",
                                       kCodeMissing}),
    [](const auto& info) { return std::string(info.param.name); });

// The saved account "someone-else" is not "E1", so its password says nothing about this user. The
// differing "my-pw" must go to the server, whose scripted reply accepts it.
TEST_F(MfaTest, RememberedPasswordOfAnotherAccountIsNotCompared) {
    configure([](ClientLocalConfig& cfg) {
        cfg.rememberPassword = true;
        cfg.savedUsername = "someone-else";
        cfg.savedPassword = "their-pw";
    });
    setUser({{"emp_no", "E1"}});
    EXPECT_EQ(app->GetMFASetup("my-pw", "")["success"], true);
}

// The trimmed code travels under two names, "mfa" in the login body and "old_code" in the setup
// query.
TEST_F(MfaTest, MarkedAccountSendsTheTrimmedSixDigitCode) {
    setUser({{"emp_no", "E1"}, {"mfa_enabled", true}});
    EXPECT_EQ(app->GetMFASetup("secret-1", "  123456 ")["success"], true);
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].json()["mfa"], "123456");
    EXPECT_EQ(seen[1].queryValue("old_code"), "123456");
}

// The user starts without a mark, so the first call reaches the login, which answers need_mfa.
// That ends the call before the setup request and sets mfa_enabled on the user, so the second call
// is refused locally and the request count stays at one.
TEST_F(MfaTest, ServerAskingForACodeMarksTheAccount) {
    setUser({{"emp_no", "E1"}});
    server.on(kLoginPath, ScriptedReply::json({{"code", 200}, {"data", {{"need_mfa", true}}}}));
    EXPECT_EQ(app->GetMFASetup("secret-1", ""),
              (Json{{"success", false},
                    {"need_old_mfa", true},
                    {"message", "该账号已绑定二次验证！请先输入原认证器 6 位动态验证码完成核验"}}));
    EXPECT_EQ(server.requests().size(), 1u);  // no setup request
    EXPECT_EQ(user()["mfa_enabled"], true);

    EXPECT_EQ(app->GetMFASetup("secret-1", ""), kCodeMissing);
    EXPECT_EQ(server.requests().size(), 1u);
}

// The scripted login reply carries a token and another user, as a real sign-in would. The identity
// check must drop both, leaving the token, the user and isLoggedIn as they were.
TEST_F(MfaTest, IdentityCheckLeavesTheSignInStateAlone) {
    setUser({{"emp_no", "E1"}});
    {
        // The inner block releases stateMu before GetMFASetup runs, because that call needs the
        // user which the mutex guards.
        std::lock_guard lock(app->stateMu);
        app->token = "tok-old";
    }
    server.on(kLoginPath,
              ScriptedReply::json(
                  {{"code", 200}, {"data", {{"token", "tok-new"}, {"user", {{"emp_no", "X"}}}}}}));
    EXPECT_EQ(app->GetMFASetup("secret-1", "")["success"], true);
    std::lock_guard lock(app->stateMu);
    EXPECT_EQ(app->token, "tok-old");
    EXPECT_EQ(app->user, (Json{{"emp_no", "E1"}}));
    EXPECT_FALSE(app->isLoggedIn);
}

// One broken reply and the wording it must produce.
struct ServerFailureCase {
    const char* name;
    const char* path;  // the request that fails
    ScriptedReply reply;
    std::string message;  // expected; a trailing "*" matches any rest
    // True when the login passes, so that the setup request must have been sent; false when the
    // call must stop at the login.
    bool asksForSetup;
};

class MfaSetupFailure : public MfaTest, public ::testing::WithParamInterface<ServerFailureCase> {};

TEST_P(MfaSetupFailure, IsWorded) {
    const auto& c = GetParam();
    setUser({{"emp_no", "E1"}});
    // Breaks one path only; the other two keep the success replies from SetUp.
    server.on(c.path, c.reply);
    Json answer = app->GetMFASetup("pw&SECRET=1", "");
    EXPECT_EQ(answer["success"], false);
    // Just success and message, so a failure of this kind never looks like a request for the old
    // code.
    EXPECT_EQ(answer.size(), 2u);
    std::string message = answer["message"];
    // back() needs a non-empty string, so each row must give a message. For "EOF*" the star is cut
    // off and the rest compared as a prefix, because the tail of a transport error is not fixed.
    if (c.message.back() == '*') {
        std::string head = c.message.substr(0, c.message.size() - 1);
        EXPECT_EQ(message.substr(0, head.size()), head) << message;
    } else {
        EXPECT_EQ(message, c.message);
    }
    // The letters of SECRET are unchanged by query escaping, so this finds the password both as
    // typed and as it stands in a URL.
    EXPECT_EQ(message.find("SECRET"), std::string::npos) << message;
    // The login is the first request of the test, so there is no kept-alive connection to retry
    // on, and the count is one even when the server hangs up.
    EXPECT_EQ(server.requestsTo(kLoginPath).size(), 1u);
    // A kept-alive connection that dies without a reply byte is tried once more on a fresh one
    // by the HTTP library, so only whether the setup was asked is fixed.
    EXPECT_EQ(!server.requestsTo(kSetupPath).empty(), c.asksForSetup);
}

// Sets nothing but the body, so a reply can hold text that is not JSON or lacks the usual fields.
ScriptedReply raw(const char* body) {
    ScriptedReply reply;
    reply.body = body;
    return reply;
}

// The first four rows break the login, the last four the setup. A message from the server is
// passed on as it is; without one a stock text is used. An unreadable login reply has its own
// wording, whereas an unreadable setup reply shares that of a quiet refusal.
INSTANTIATE_TEST_SUITE_P(
    Cases, MfaSetupFailure,
    ::testing::Values(
        ServerFailureCase{"IdentityUnreachable", kLoginPath, ScriptedReply::hangUp(),
                          "连接认证网关核验身份失败: EOF*", false},
        ServerFailureCase{"IdentityUnreadable", kLoginPath, raw("oops"), "身份核验响应解析失败",
                          false},
        ServerFailureCase{"IdentityRefusedQuietly", kLoginPath, raw(R"({"code":401})"),
                          "身份核验失败，请检查访问密码与原 6 位动态码", false},
        ServerFailureCase{"IdentityRefusedAloud", kLoginPath,
                          raw(R"({"code":401,"message":"密码错误"})"), "密码错误", false},
        ServerFailureCase{"SetupUnreachable", kSetupPath, ScriptedReply::hangUp(),
                          "网络连接失败: EOF*", true},
        ServerFailureCase{"SetupRefusedQuietly", kSetupPath, raw(R"({"code":500,"data":{}})"),
                          "获取新认证器密钥失败", true},
        ServerFailureCase{"SetupRefusedAloud", kSetupPath,
                          raw(R"({"code":403,"message":"工单已过期"})"), "工单已过期", true},
        ServerFailureCase{"SetupUnreadable", kSetupPath, raw("<html>"), "获取新认证器密钥失败",
                          true}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty address must surface as a connection error in both calls, not be replaced by some
// default server.
TEST_F(MfaTest, EmptyServerURLFailsAsTransportWithoutTheDefault) {
    configure([](ClientLocalConfig& cfg) { cfg.serverURL = ""; });
    Json answer = app->GetMFASetup("secret-1", "");
    EXPECT_EQ(answer["success"], false);
    // rfind with position 0 can match only at the start, so this is a prefix test; the text after
    // the prefix is left open.
    EXPECT_EQ(answer["message"].get<std::string>().rfind("连接认证网关核验身份失败: ", 0), 0u);
    answer = app->RebindMFA("secret-1", "", "", "", "");
    EXPECT_EQ(answer["message"].get<std::string>().rfind("连接服务端失败: ", 0), 0u);
    EXPECT_TRUE(server.requests().empty());
}

// Only the two codes are trimmed: " 222222\t" is sent as "222222", while the password, ticket and
// new secret keep their spaces.
TEST_F(MfaTest, RebindSendsItsBodyAndMarksTheAccount) {
    setUser({{"emp_no", "E1"}});
    Json answer = app->RebindMFA(" pw ", " 111111 ", " ticket ", " NEW ", " 222222\t");
    EXPECT_EQ(answer, (Json{{"success", true},
                            {"mfa_enabled", true},
                            {"message", "二次验证器已成功激活生效，新设备已安全接管！"}}));
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, kRebindPath);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    EXPECT_EQ(seen[0].header("Authorization"), std::nullopt);
    EXPECT_EQ(seen[0].json(), (Json{{"emp_no", "E1"},
                                    {"password", " pw "},
                                    {"old_code", "111111"},
                                    {"rebind_ticket", " ticket "},
                                    {"new_secret", " NEW "},
                                    {"code", "222222"}}));
    // The user had no such mark before, so the successful rebind must have set it in memory.
    EXPECT_EQ(user()["mfa_enabled"], true);
}

TEST_F(MfaTest, RebindRefusalsAreWorded) {
    setUser({{"emp_no", "E1"}});
    // An empty message and a body that is not JSON both get the stock text. In the last row the
    // code is 200 but the message is a list instead of text, and that counts as a failure too.
    const std::pair<ScriptedReply, const char*> cases[] = {
        {raw(R"({"code":400,"message":""})"), "换绑失败，请核对密码与动态码"},
        {raw("not json"), "换绑失败，请核对密码与动态码"},
        {raw(R"({"code":400,"message":"动态码错误"})"), "动态码错误"},
        {raw(R"({"code":200,"message":["x"]})"), "换绑失败，请核对密码与动态码"},
    };
    for (const auto& [reply, message] : cases) {
        server.on(kRebindPath, reply);
        EXPECT_EQ(app->RebindMFA("pw", "", "t", "s", "123456"),
                  (Json{{"success", false}, {"message", message}}));
    }
    // None of the refusals may mark the account, not even the one with code 200.
    EXPECT_EQ(user(), (Json{{"emp_no", "E1"}}));

    server.on(kRebindPath, ScriptedReply::hangUp());
    Json answer = app->RebindMFA("pw", "", "t", "s", "123456");
    EXPECT_EQ(answer["message"].get<std::string>().rfind("连接服务端失败: EOF", 0), 0u);
}

TEST_F(MfaTest, NoLogLineOrMessageShowsThePassword) {
    std::vector<std::string> lines;
    std::mutex linesMu;
    // The sink holds references to lines and linesMu, so it must be removed before they go out of
    // scope. Avoid ASSERT macros between here and the reset, as they would return early and leave
    // it installed.
    setLogSink([&](const std::string& line) {
        std::lock_guard lock(linesMu);
        lines.push_back(line);
    });
    setUser({{"emp_no", "E1"}});
    std::vector<Json> answers;
    answers.push_back(app->GetMFASetup("pw-Hidden9", ""));
    // Failing calls matter most here: the setup request carries the password in its query, so an
    // error text that quotes the URL would reveal it.
    server.on(kSetupPath, ScriptedReply::hangUp());
    answers.push_back(app->GetMFASetup("pw-Hidden9", ""));
    server.on(kRebindPath, ScriptedReply::hangUp());
    answers.push_back(app->RebindMFA("pw-Hidden9", "", "t", "s", "123456"));
    // Also ends the writing to lines, which the loop below reads without the mutex.
    setLogSink({});
    for (const auto& line : lines)
        EXPECT_EQ(line.find("Hidden9"), std::string::npos) << line;
    for (const auto& answer : answers)
        EXPECT_EQ(answer.dump().find("Hidden9"), std::string::npos);
}

// The bound table calls methods by name with a JSON array of arguments. A code passed as the
// number 123456 is refused, not converted to text.
TEST_F(MfaTest, BoundWithTextArguments) {
    BoundTable table = bindApp(*app);
    EXPECT_TRUE(table.call("GetMFASetup", Json::array({"secret-1", ""})).ok());
    EXPECT_TRUE(table.call("RebindMFA", Json::array({"pw", "", "t", "s", "123456"})).ok());
    EXPECT_FALSE(table.call("GetMFASetup", Json::array({"secret-1", 123456})).ok());
}

}  // namespace
}  // namespace quorlin
