// The requests a user waits for (sign-in and the authenticator steps) against a control server
// that accepts the connection and never answers: each ends at the wait limit, or at once when
// the user calls it off, and leaves the sign-in as it was.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "app/app.h"
#include "app/bound_methods.h"
#include "tests/fakes/test_app.h"
#include "tests/support/http_test_server.h"
#include "tests/support/wait.h"

namespace quorlin {
namespace {

using namespace std::chrono_literals;
using test::HttpTestServer;
using test::ScriptedReply;

// See tunnel_session_test.cpp: under Wine a waiting WinHTTP call does not end when called off.
#ifdef _WIN32
constexpr bool kWaitingRequestsEndWhenCalledOff = false;
#else
constexpr bool kWaitingRequestsEndWhenCalledOff = true;
#endif

struct WaitCase {
    const char* name;
    const char* path;  // the request that meets the silence
    std::function<Json(App&)> call;
};

class SilentServer : public ::testing::TestWithParam<WaitCase> {
  protected:
    void SetUp() override {
        // Accepted, read, never answered (within any test's time).
        server.on("/api/v1/client/login", ScriptedReply::silence());
        server.on("/api/v1/client/mfa-setup", ScriptedReply::silence());
        server.on("/api/v1/client/mfa-rebind", ScriptedReply::silence());
        t.timing.signInLimit = 400ms;
        app = t.start();
        ClientLocalConfig cfg = app->GetClientConfig();
        cfg.serverURL = server.baseUrl();
        app->SaveClientConfig(cfg);
        SignedIn earlier;
        earlier.loggedIn = true;
        earlier.token = "tok-earlier";
        earlier.user = Json{{"emp_no", "E1001"}};
        app->signIn().restore(earlier);
    }

    // The session as it stood before the call.
    void expectSessionUnchanged() {
        SignedIn now = app->signIn().current();
        EXPECT_TRUE(now.loggedIn);
        EXPECT_EQ(now.token, "tok-earlier");
    }

    HttpTestServer server;
    test::TestApp t;
    std::unique_ptr<App> app;
};

TEST_P(SilentServer, EndsAtTheWaitLimit) {
    auto began = std::chrono::steady_clock::now();
    Json answer = GetParam().call(*app);
    auto took = std::chrono::steady_clock::now() - began;
    EXPECT_GE(took, 350ms);
    EXPECT_LT(took, 5s);
    EXPECT_EQ(answer["success"], false);
    EXPECT_EQ(answer.value("cancelled", false), false) << "a time-out is not a cancel";
    EXPECT_EQ(server.requestsTo(GetParam().path).size(), 1u);
    expectSessionUnchanged();
}

TEST_P(SilentServer, CancelEndsTheWaitAtOnce) {
    if (!kWaitingRequestsEndWhenCalledOff)
        GTEST_SKIP() << "a waiting WinHTTP request cannot be interrupted under Wine";
    t.timing.signInLimit = 8s;
    app = t.start();
    ClientLocalConfig cfg = app->GetClientConfig();
    cfg.serverURL = server.baseUrl();
    app->SaveClientConfig(cfg);

    Json answer;
    std::thread waiting([&] { answer = GetParam().call(*app); });
    ASSERT_TRUE(test::waitUntil([&] { return server.requestsTo(GetParam().path).size() == 1; }));
    auto began = std::chrono::steady_clock::now();
    EXPECT_TRUE(app->CancelSignIn());
    waiting.join();
    EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);
    EXPECT_EQ(answer, (Json{{"success", false},
                            {"cancelled", true},
                            {"message", "已取消本次请求，可修改后重新提交"}}));
    EXPECT_FALSE(app->CancelSignIn()) << "nothing is under way any more";
}

INSTANTIATE_TEST_SUITE_P(
    Calls, SilentServer,
    ::testing::Values(WaitCase{"Login", "/api/v1/client/login",
                               [](App& app) { return app.Login("E1001", "secret-1", "", "", ""); }},
                      WaitCase{"MfaIdentityCheck", "/api/v1/client/login",
                               [](App& app) { return app.GetMFASetup("secret-1", ""); }},
                      WaitCase{"Rebind", "/api/v1/client/mfa-rebind",
                               [](App& app) {
                                   return app.RebindMFA("secret-1", "", "ticket", "NEWSECRET",
                                                        "123456");
                               }}),
    [](const auto& info) { return info.param.name; });

TEST(WaitedRequests, CancelIsBoundWithoutArguments) {
    test::TestApp t;
    auto app = t.start();
    BoundTable table = bindApp(*app);
    auto answer = table.call("CancelSignIn", Json::array());
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(*answer, false) << "nothing was under way";
}

// Records each request's time limit by path, and answers as a server that is not there.
class LimitRecorder final : public HttpClient {
  public:
    Result<HttpReply> send(const HttpRequest& request) override {
        std::string path = request.url.substr(0, request.url.find('?'));
        path = path.substr(path.find("/api/"));
        std::lock_guard lock(mu_);
        limits_[path] = request.timeLimit;
        return Error(ErrorKind::Refused, "connection refused");
    }
    std::map<std::string, std::optional<std::chrono::milliseconds>> limits() {
        std::lock_guard lock(mu_);
        return limits_;
    }

  private:
    std::mutex mu_;
    std::map<std::string, std::optional<std::chrono::milliseconds>> limits_;  // guarded by mu_
};

TEST(WaitedRequests, TheWaitsTheUserCanCallOffHaveNoLimitOfTheirOwn) {
    LimitRecorder http;
    test::TestApp t;
    t.http = &http;
    auto app = t.start();
    ClientLocalConfig cfg = app->GetClientConfig();
    cfg.serverURL = "http://gw.test";
    app->SaveClientConfig(cfg);
    (void)app->Login("E1001", "secret-1", "", "", "");
    (void)app->RebindMFA("secret-1", "", "ticket", "NEWSECRET", "123456");
    (void)app->ConnectTunnel(Json());
    (void)app->GetGateways();
    using Limits = std::map<std::string, std::optional<std::chrono::milliseconds>>;
    EXPECT_EQ(http.limits(), (Limits{{"/api/v1/client/login", std::nullopt},
                                     {"/api/v1/client/mfa-rebind", std::nullopt},
                                     {"/api/v1/client/config", std::nullopt},
                                     {"/api/v1/client/gateways", 3000ms}}));
}

TEST(WaitedRequests, ALongerLimitOfTheRequestIsCutToTheWaitLimit) {
    HttpTestServer server;
    server.on("/slow", ScriptedReply::silence());
    WaitedRequests waited(test::testHttpClient(), 300ms);
    HttpRequest request;
    request.url = server.baseUrl() + "/slow";
    request.timeLimit = 20s;
    auto began = std::chrono::steady_clock::now();
    auto reply = waited.send(request);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
    ASSERT_FALSE(reply.ok());
    EXPECT_TRUE(reply.error().is(ErrorKind::TimedOut)) << reply.error().message;
}

}  // namespace
}  // namespace quorlin
