// What ends a reconnection under way (auto-connect on) besides a cancel: a new sign-in and an
// expired one. Afterwards App is idle and a connect works from its own first attempt.

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/session_fixture.h"

namespace quorlin {
namespace {

using namespace std::chrono_literals;
using test::kConfigPath;
using test::ScriptedReply;

constexpr const char* kLoginPath = "/api/v1/client/login";
constexpr const char* kPassword = "long enough 8472";

class ReconnectionEnds : public test::ReconnectingSessionTest {
  protected:
    void SetUp() override {
        ReconnectingSessionTest::SetUp();
        server.on(
            kLoginPath,
            ScriptedReply::json(
                {{"code", 200},
                 {"data",
                  {{"token", "tok-new"}, {"user", {{"name", "张三"}}}, {"device", {{"id", 7}}}}}}));
    }

    // A run still waiting on the timer ends with App, before the timer goes.
    void TearDown() override { app.reset(); }

    // Connected, then the server restarts: the channel drops and admission fails while it
    // comes back, so the retries reach attempt 3.
    void loseTheLinkToARestartingServer() {
        start();
        ASSERT_EQ(connect()["success"], true);
        server.on(kConfigPath, ScriptedReply{503, "{}", 0ms, false, false});
        timer.hold();
        server.dropWebSockets();
        for (int wait = 1; wait <= 3; ++wait) {
            ASSERT_TRUE(timer.waitForWaits(wait));
            if (wait < 3)
                timer.release();
        }
        ASSERT_EQ(app->GetConnectionState()["reconnect_attempt"], 3);
    }

    void expectIdleAndConnectable() {
        Json state = app->GetConnectionState();
        EXPECT_EQ(state["reconnecting"], false);
        EXPECT_EQ(state["reconnect_attempt"], 0);
        timer.release();
        std::this_thread::sleep_for(100ms);
        size_t eventsBefore = t.desktop.events().size();
        server.on(kConfigPath, ScriptedReply::json(admission()));
        EXPECT_EQ(connect()["success"], true);
        EXPECT_EQ(app->GetConnectionState()["reconnecting"], false);
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(t.desktop.events().size(), eventsBefore) << "no attempt of the old run speaks";
    }
};

// The page saw the sign-in expire while App was still retrying; the user signs in again.
TEST_F(ReconnectionEnds, ANewSignInEndsTheRetriesAndTheirCount) {
    loseTheLinkToARestartingServer();
    ASSERT_EQ(app->Login("E1001", kPassword, "", "", "")["success"], true);
    expectIdleAndConnectable();
}

// The restarted server has forgotten the sign-in: the expiry ends the retries, also when it
// comes from outside an attempt, and the new sign-in finds App idle.
TEST_F(ReconnectionEnds, AnExpiredSignInEndsTheRetriesAndTheirCount) {
    loseTheLinkToARestartingServer();
    app->handleSessionExpired();
    EXPECT_EQ(app->GetConnectionState()["reconnecting"], false);
    ASSERT_EQ(app->Login("E1001", kPassword, "", "", "")["success"], true);
    expectIdleAndConnectable();
}

}  // namespace
}  // namespace quorlin
