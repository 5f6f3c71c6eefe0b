#pragma once
// A signed-in App in front of a scripted control server: admission answers with an address,
// the data channel is accepted and the heartbeat answers 200, until a test scripts otherwise.
// The tunnel engine runs for real over the fake driver; intervals are short.

#include <gtest/gtest.h>

#include "app/app.h"
#include "tests/fakes/manual_retry_timer.h"
#include "tests/fakes/test_app.h"
#include "tests/fakes/test_engine.h"
#include "tests/support/http_test_server.h"
#include "tests/support/wait.h"

namespace quorlin::test {

inline constexpr const char* kConfigPath = "/api/v1/client/config";
inline constexpr const char* kHeartbeatPath = "/api/v1/client/heartbeat";
inline constexpr const char* kDisconnectPath = "/api/v1/client/disconnect";
inline constexpr const char* kFlowPath = "/api/v1/client/outbound-flow";
inline constexpr const char* kTunnelPath = "/api/v1/client/tunnel-ws";

class SessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        t.engine = &tunnel.get();
        t.timing.heartbeatTick = std::chrono::milliseconds(25);
        t.timing.heartbeatLimit = std::chrono::milliseconds(300);
        t.dir.write("client_config.json",
                    "{\"server_url\": \"" + server.baseUrl() + "\", \"device_uuid\": \"UUID-1\"}");
        server.on(kConfigPath, ScriptedReply::json(admission()));
        server.on(kTunnelPath, ScriptedReply::webSocket());
        server.on(kHeartbeatPath, ScriptedReply::json({{"code", 200}, {"message", "ok"}}));
        server.on(kDisconnectPath, ScriptedReply::json({{"code", 200}}));
        server.on(kFlowPath, ScriptedReply::json({{"code", 200}}));
    }

    static Json admission() {
        return Json{{"code", 200},
                    {"message", "ok"},
                    {"data",
                     {{"assigned_vip", "10.8.0.5"},
                      {"subnet_mask", "255.255.0.0"},
                      {"mtu", 1400},
                      {"routes", {"10.20.0.0/16"}},
                      {"dns_servers", {"10.8.0.53"}},
                      {"gateway_ip", "203.0.113.10"},
                      {"gateway_port", 443}}}};
    }

    // Starts App, hands it the desktop and signs it in as the control server would have.
    App& start(bool withDesktop = true) {
        app = t.start();
        if (withDesktop)
            app->startup(&t.desktop);
        SignedIn signedIn;
        signedIn.loggedIn = true;
        signedIn.token = "tok-123";
        signedIn.device = Json{{"id", "dev-9"}};
        signedIn.user = Json{{"name", "张三"}};
        app->signIn().restore(signedIn);
        return *app;
    }

    Json connect(Json gateway = Json{{"public_ip", "198.51.100.7"}, {"listen_port", 51820.0}}) {
        return app->ConnectTunnel(gateway);
    }

    bool connected() { return app->session().state().connected; }

    std::vector<RecordedEvent> waitForEvents(size_t count) {
        waitUntil([&] { return t.desktop.events().size() >= count; });
        return t.desktop.events();
    }

    size_t heartbeats() { return server.requestsTo(kHeartbeatPath).size(); }

    HttpTestServer server;
    TestEngine tunnel;  // the real engine over the fake driver
    TestApp t;
    std::unique_ptr<App> app;
};

// A session with auto-connect on, whose reconnection waits run on `timer` without chance; no
// heartbeat gets in the way, so the data channel is what fails.
class ReconnectingSessionTest : public SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        t.timing.heartbeatTick = std::chrono::hours(1);
        t.retryTimer = &timer;
        t.jitter = [] { return 0.0; };
        writeSettings(true);
    }

    void writeSettings(bool autoConnect) {
        t.dir.write("client_config.json",
                    "{\"server_url\": \"" + server.baseUrl() +
                        "\", \"device_uuid\": \"UUID-1\", \"auto_connect\": " +
                        (autoConnect ? "true" : "false") + "}");
    }

    ManualRetryTimer timer;
};

}  // namespace quorlin::test
