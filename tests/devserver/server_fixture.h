#pragma once
// A DevServer on a free loopback port with a clock the test sets, and helpers that sign in.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "devserver/dev_server.h"
#include "tests/devserver/test_client.h"

namespace quorlin::devserver::test {

// 2026-12-18 12:00:10 UTC: ten seconds into a 30-second step.
inline constexpr int64_t kTestEpoch = 1797595210;

// Documented passwords of the built-in accounts.
inline constexpr const char* kDemoPassword = "demo123456";
inline constexpr const char* kNewHirePassword = "Init@123456";
inline constexpr const char* kMfaUserSecret = "JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP";

struct SignedIn {
    std::string token;
    std::string vip;
    std::string deviceId;
};

class ServerFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    uint16_t port() const { return server_->port(); }
    void setTime(int64_t unixSeconds) { now_->store(unixSeconds); }
    int64_t time() const { return now_->load(); }
    // The code an authenticator with `secret` shows at the fixture's time plus `offset` seconds.
    std::string codeFor(const std::string& secret, int64_t offset = 0) const;

    Json loginBody(const std::string& user, const std::string& password,
                   const std::string& uuid = "uuid-test-1") const;
    HttpReply login(const Json& body) { return postJson(port(), "/api/v1/client/login", body); }
    // A completed sign-in of demouser from `uuid`.
    SignedIn signIn(const std::string& uuid = "uuid-test-1");

    HttpReply admin(const std::string& action, const Json& body = Json::object());

    std::shared_ptr<std::atomic<int64_t>> now_ = std::make_shared<std::atomic<int64_t>>(kTestEpoch);
    std::unique_ptr<DevServer> server_;
    int serverThreads_ = kServerThreads;  // set before SetUp() to serve on other counts
};

}  // namespace quorlin::devserver::test
