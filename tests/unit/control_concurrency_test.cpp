/*
 * Several threads drive the shared HTTP client, first directly and then through one App, against a
 * scripted loopback server. Threads count their good answers in an atomic, and the total is
 * compared only after the joins, so one lost or mixed-up reply shows as a low count. The App test
 * saves the server's address before its threads start, because the App's calls take their target
 * from the settings.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "app/app.h"
#include "platform/http.h"
#include "tests/fakes/test_app.h"
#include "tests/support/http_test_server.h"

namespace quorlin {
namespace {

using test::HttpTestServer;
using test::ScriptedReply;

// Eight threads send ten requests each, so 80 answers with status 200 are expected; a failed send
// simply leaves the count short.
TEST(ControlConcurrency, TheSharedClientServesManyThreadsAtOnce) {
    HttpTestServer server;
    server.on("/x", ScriptedReply::json({{"code", 200}}));
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            for (int j = 0; j < 10; ++j) {
                HttpRequest request;
                request.url = server.baseUrl() + "/x";
                request.timeLimit = std::chrono::seconds(10);
                auto reply = systemHttpClient().send(request);
                if (reply.ok() && reply->status == 200)
                    ++answered;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(answered.load(), 80);
}

TEST(ControlConcurrency, SignInsAndQueriesRunSideBySide) {
    HttpTestServer server;
    server.on(
        "/api/v1/client/login",
        ScriptedReply::json(
            {{"code", 200},
             {"data", {{"token", "tok"}, {"user", {{"emp_no", "E1"}}}, {"device", {{"id", 1}}}}}}));
    server.on("/api/v1/client/gateways", ScriptedReply::json({{"data", {{{"id", 1}}}}}));
    server.on("/api/v1/client/resources", ScriptedReply::json({{"data", {{{"id", 2}}}}}));
    server.on("/api/v1/client/mfa-setup", ScriptedReply::json({{"code", 200}, {"data", {}}}));
    test::TestApp t;
    auto app = t.start();
    ClientLocalConfig cfg = app->GetClientConfig();
    cfg.serverURL = server.baseUrl();
    app->SaveClientConfig(cfg);

    // Each comparison adds 1 when true and 0 when false. Four threads with ten calls each must
    // therefore reach exactly 40.
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int i = 0; i < 10; ++i)
            good += app->Login("E1", "secret-1", "", "", "")["success"] == true;
    });
    threads.emplace_back([&] {
        for (int i = 0; i < 10; ++i)
            good += app->GetGateways().size() == 1;
    });
    threads.emplace_back([&] {
        for (int i = 0; i < 10; ++i)
            good += app->GetAuthorizedResources().size() == 1;
    });
    threads.emplace_back([&] {
        for (int i = 0; i < 10; ++i)
            good += app->GetMFASetup("secret-1", "")["success"] == true;
    });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(good.load(), 40);
    // The sign-in fields belong to stateMu, so they are read under it here too, and they must
    // still hold the login's result after the other calls ran alongside.
    std::lock_guard lock(app->stateMu);
    EXPECT_EQ(app->token, "tok");
    EXPECT_TRUE(app->isLoggedIn);
}

}  // namespace
}  // namespace quorlin
