/*
 * Captures the log of a verbose server while a client signs in, asks for an MFA secret and opens a
 * tunnel twice, then searches the captured text for the values that passed through those requests.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "devserver/dev_server.h"
#include "platform/log.h"
#include "tests/devserver/test_client.h"

namespace quorlin::devserver::test {
namespace {

// The most talkative server never writes a token, a password or a secret.
TEST(ServerLog, VerboseLinesCarryNoSecrets) {
    std::mutex mu;
    std::string lines;  // guarded by mu
    // The sink can be called from the server's threads while the test runs, hence the lock around
    // the append.
    setLogSink([&](const std::string& line) {
        std::lock_guard lock(mu);
        lines += line;
    });
    {
        DevServerOptions options;
        options.port = 0;
        options.verbosity = Verbosity::verbose;
        auto server = DevServer::start(std::move(options));
        ASSERT_TRUE(server.ok());
        uint16_t port = (*server)->port();
        auto login = postJson(
            port, "/api/v1/client/login",
            {{"username", "demouser"}, {"password", "demo123456"}, {"device_uuid", "log-device"}});
        std::string token = login.json["data"]["token"];
        std::string vip = login.json["data"]["device"]["vip"];
        // Here the password travels in the query string, so logging the full target would expose
        // it.
        auto setup = get(port, "/api/v1/client/mfa-setup?emp_no=E-10088&password=demo123456");
        std::string secret = setup.json["data"]["secret"];
        WsClient ws;
        ASSERT_TRUE(ws.connect(
            port, "/api/v1/client/tunnel-ws?vip=" + vip + "&uuid=log-device&token=" + token));
        WsClient refused;
        // The bad token is the real one plus a letter, so logging the rejected value would also
        // reveal the real token.
        EXPECT_FALSE(refused.connect(
            port, "/api/v1/client/tunnel-ws?vip=" + vip + "&uuid=log-device&token=" + token + "x"));
        ws.close();
        (*server)->stop();
        // Declared after the server, so the lock is released before the server is destroyed; a
        // line logged during destruction would otherwise deadlock.
        std::lock_guard lock(mu);
        // Shows that requests were logged, without which the searches below would pass on an empty
        // log.
        EXPECT_NE(lines.find("GET /api/v1/client/mfa-setup"), std::string::npos) << lines;
        for (const std::string& secretText : {token, std::string("demo123456"), secret}) {
            EXPECT_EQ(lines.find(secretText), std::string::npos) << secretText << " in\n" << lines;
        }
    }
    // The sink refers to local variables and has to be removed before they go out of scope.
    setLogSink(nullptr);
}

}  // namespace
}  // namespace quorlin::devserver::test
