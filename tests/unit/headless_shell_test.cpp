#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <csignal>
#include <future>
#include <thread>

#include "app/bound_methods.h"
#include "shell/bridge_messages.h"
#include "shell/headless_shell.h"
#include "tests/fakes/test_app.h"
#include "tests/fakes/test_engine.h"
#include "tests/support/http_test_server.h"
#include "tests/support/wait.h"
#include "tests/support/ws_client.h"

namespace quorlin {
namespace {

using namespace std::chrono_literals;

const char kIndex[] =
    "<!doctype html><html><head><title>client</title>"
    "<script type=\"module\" src=\"/assets/index.js\"></script></head><body></body></html>";
const char kScript[] = "console.log('page');";
// The sizes leave out the terminating zero of the arrays, which would otherwise be served as part
// of each file.
const std::vector<EmbeddedAsset> kPage{
    {"/index.html", reinterpret_cast<const unsigned char*>(kIndex), sizeof kIndex - 1},
    {"/assets/index.js", reinterpret_cast<const unsigned char*>(kScript), sizeof kScript - 1}};

// The headless shell over a TestApp, running on a thread of its own until the test ends.
class HeadlessShellTest : public ::testing::Test {
  protected:
    void SetUp() override {
        app = t.start();
        methods = bindApp(*app);
        // The shell's thread hands its URL to this one through the promise. The callback refers to
        // this local, so SetUp waits for the URL before going on.
        std::promise<std::string> listening;
        auto url = listening.get_future();
        HeadlessOptions options;
        options.onListening = [&](const std::string& u) { listening.set_value(u); };
        shell = std::make_unique<HeadlessShell>(options, kPage);
        // The run blocks until the shell quits, hence the separate thread. The result goes into
        // ranOk, which may be read only after joining that thread.
        runner = std::thread([this] { ranOk = shell->run(WindowOptions(), *app, methods).ok(); });
        ASSERT_EQ(url.wait_for(10s), std::future_status::ready);
        std::string text = url.get();
        // The port is the number after the last colon. The conversion stops at the first character
        // that is not a digit, so a trailing slash would do no harm.
        port = static_cast<unsigned short>(std::stoi(text.substr(text.rfind(':') + 1)));
        origin = "http://127.0.0.1:" + std::to_string(port);
    }

    void TearDown() override {
        // A test that has already joined the runner leaves nothing to stop, and a quit sent then
        // would find no shell to connect to.
        if (runner.joinable()) {
            quit();
            runner.join();
        }
    }

    void quit() {
        test::WsClient ws("127.0.0.1", port, "/bridge");
        ws.sendText(R"({"id":1,"method":"__test.quit","args":[]})");
        // The reply itself is ignored; waiting up to two seconds for it keeps the socket open
        // while the shell takes in the call.
        ws.receive(2s);
    }

    // Sends one call and returns the reply with the same id, dropping events and other replies
    // that arrive in between. After 20 other messages, or 5 seconds without one, it gives up and
    // returns a null Json.
    Json call(test::WsClient& ws, int id, const std::string& method, Json args) {
        ws.sendText(Json{{"id", id}, {"method", method}, {"args", args}}.dump());
        for (int i = 0; i < 20; ++i) {
            auto text = ws.receive(5s);
            if (!text)
                break;
            Json message = Json::parse(*text);
            if (message.contains("id") && message["id"] == id)
                return message;
        }
        return Json();
    }

    // The URL is announced independently of the App's startup, so tests that use the desktop poll
    // here until it is set, for at most 10 seconds.
    bool waitForStartup() {
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (app->desktop() == nullptr && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        return app->desktop() != nullptr;
    }

    test::TestApp t;
    std::unique_ptr<App> app;
    BoundTable methods;
    std::unique_ptr<HeadlessShell> shell;
    std::thread runner;
    bool ranOk = false;
    unsigned short port = 0;
    std::string origin;
};

TEST_F(HeadlessShellTest, ServesThePageWithTheBridgeBeforeItsScripts) {
    auto index = test::httpGet("127.0.0.1", port, "/");
    EXPECT_EQ(index.status, 200);
    auto bridgeAt = index.body.find("/__quorlin/bridge.js");
    ASSERT_NE(bridgeAt, std::string::npos);
    // Scripts depend on the bridge being present, so its address must come earlier in the page
    // than the page's own script.
    EXPECT_LT(bridgeAt, index.body.find("/assets/index.js"));

    auto bridge = test::httpGet("127.0.0.1", port, "/__quorlin/bridge.js");
    EXPECT_EQ(bridge.status, 200);
    EXPECT_NE(bridge.body.find("\"GetClientConfig\""), std::string::npos);
    EXPECT_NE(bridge.body.find("/bridge"), std::string::npos);

    auto script = test::httpGet("127.0.0.1", port, "/assets/index.js");
    EXPECT_EQ(script.body, kScript);
    EXPECT_EQ(script.headers["content-type"], "text/javascript; charset=utf-8");
    EXPECT_EQ(test::httpGet("127.0.0.1", port, "/missing.js").status, 404);
}

TEST_F(HeadlessShellTest, CallsRunAgainstTheRealApp) {
    test::WsClient ws("127.0.0.1", port, "/bridge", origin);
    Json cfg = call(ws, 7, "GetClientConfig", Json::array());
    EXPECT_EQ(cfg["ok"], true);
    EXPECT_EQ(cfg["result"]["server_url"], "http://127.0.0.1:8080");

    // The mtu is sent as text instead of a number, so the call must be refused while its arguments
    // are checked, leaving the default of 1420 in place.
    Json refused = call(ws, 8, "SaveClientConfig", Json::array({{{"mtu", "1400"}}}));
    EXPECT_EQ(refused["ok"], false);
    EXPECT_TRUE(refused["error"].is_string());
    EXPECT_EQ(app->GetClientConfig().mtu, 1420) << "a refused call must not run";
}

TEST_F(HeadlessShellTest, EventsReachThePageAfterStartup) {
    test::WsClient ws("127.0.0.1", port, "/bridge");
    // An answered call shows that the bridge connection is working before the event is emitted, so
    // the next message received should be that event.
    ASSERT_TRUE(call(ws, 1, "__test.window", Json::array())["ok"].get<bool>());
    ASSERT_TRUE(waitForStartup());
    app->emit("tunnel:kicked", "终端已被阻断");
    auto text = ws.receive(5s);
    ASSERT_TRUE(text);
    EXPECT_EQ(Json::parse(*text), (Json{{"event", "tunnel:kicked"}, {"arg", "终端已被阻断"}}));
}

TEST_F(HeadlessShellTest, SteeringDrivesTheStandIns) {
    test::WsClient ws("127.0.0.1", port, "/bridge");
    ASSERT_TRUE(waitForStartup());
    EXPECT_TRUE(call(ws, 1, "__test.setDialogAnswer", Json::array({"/tmp/a.quorlin"}))["ok"]);
    auto chosen = app->desktop()->openFileDialog("选择", {{"Quorlin", "*.quorlin"}});
    ASSERT_TRUE(chosen.ok());
    EXPECT_EQ(*chosen, "/tmp/a.quorlin");
    Json dialogs = call(ws, 2, "__test.dialogs", Json::array())["result"];
    EXPECT_EQ(dialogs[0]["title"], "选择");

    Json copied = call(ws, 3, "CopyToClipboard", Json::array({"10.8.0.9:3389"}));
    EXPECT_EQ(copied["result"], true);
    EXPECT_EQ(call(ws, 4, "__test.clipboard", Json::array())["result"], "10.8.0.9:3389");
    EXPECT_EQ(call(ws, 5, "__test.nothing", Json::array())["ok"], false);
}

// A refused handshake makes the client's constructor throw. The shell's own origin, or none at
// all, is accepted in the other tests.
TEST_F(HeadlessShellTest, RefusesABridgeFromAnotherOrigin) {
    EXPECT_ANY_THROW(test::WsClient("127.0.0.1", port, "/bridge", "http://evil.example"));
}

TEST_F(HeadlessShellTest, QuitDoesNotWaitForIdleKeptAliveConnections) {
    // A browser keeps its page connection open after the last request.
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket browser(io);
    browser.connect({boost::asio::ip::make_address("127.0.0.1"), port});
    // HTTP/1.1 keeps a connection open unless told otherwise, and this request does not ask for it
    // to be closed.
    const std::string request = "GET /assets/index.js HTTP/1.1\r\nHost: x\r\n\r\n";
    boost::asio::write(browser, boost::asio::buffer(request));
    char reply[512];
    ASSERT_GT(browser.read_some(boost::asio::buffer(reply)), 0u);

    // Quitting and joining happen on another thread so that a hang shows as a failed 10 second
    // wait. The join also leaves nothing for TearDown to stop.
    auto ended = std::async(std::launch::async, [this] {
        quit();
        runner.join();
    });
    EXPECT_EQ(ended.wait_for(10s), std::future_status::ready);
    ended.wait();
}

TEST_F(HeadlessShellTest, QuitEndsTheRunAndShutsDown) {
    quit();
    runner.join();
    EXPECT_TRUE(ranOk);
}

// The shell over an App whose control server admits a tunnel (on the fake driver) but never
// answers a sign-in.
class HeadlessShellWithSilentSignIn : public HeadlessShellTest {
  protected:
    // The scripted replies, the settings file and the engine all have to be ready before the base
    // SetUp, because that is where the App starts and reads them.
    void SetUp() override {
        test::ScriptedReply admission = test::ScriptedReply::json(
            {{"code", 200},
             {"data", {{"assigned_vip", "10.8.0.5"}, {"routes", {"10.20.0.0/16"}}}}});
        server.on("/api/v1/client/config", admission);
        server.on("/api/v1/client/tunnel-ws", test::ScriptedReply::webSocket());
        server.on("/api/v1/client/heartbeat", test::ScriptedReply::json({{"code", 200}}));
        test::ScriptedReply silent = test::ScriptedReply::json({{"code", 200}});
        silent.delay = 8s;  // longer than the test waits: a server that does not answer
        server.on("/api/v1/client/login", silent);
        t.dir.write("client_config.json", "{\"server_url\": \"" + server.baseUrl() + "\"}");
        t.engine = &tunnel.get();
        HeadlessShellTest::SetUp();
    }

    // Connects through the bridge, then starts a sign-in that will not be answered.
    void connectThenSignIn(test::WsClient& ws) {
        Json connected = call(ws, 1, "ConnectTunnel", Json::array({{{"public_ip", "127.0.0.1"}}}));
        ASSERT_EQ(connected["result"]["success"], true) << connected.dump();
        ASSERT_TRUE(tunnel.devices.adapterExists("Quorlin"));
        // The login is sent without waiting for its reply, which would hold the test up. Waiting
        // for the server to record the request instead makes sure that the quit arrives in the
        // middle of the sign-in.
        ws.sendText(R"({"id":2,"method":"Login","args":["alice","password-1","","",""]})");
        ASSERT_TRUE(
            test::waitUntil([&] { return server.requestsTo("/api/v1/client/login").size() == 1; }));
    }

    // How long the shell's run took to return after `since`.
    std::chrono::steady_clock::duration runEnded(std::chrono::steady_clock::time_point since) {
        runner.join();
        return std::chrono::steady_clock::now() - since;
    }

    void TearDown() override {
        HeadlessShellTest::TearDown();
        // The engine is a member of this derived class and would be destroyed before the base
        // class's App, so the App is released by hand here.
        app.reset();  // before the engine it uses
    }

    test::HttpTestServer server;
    test::TestEngine tunnel;
};

TEST_F(HeadlessShellWithSilentSignIn, QuitEndsWithinTheLimitAndTakesTheTunnelDown) {
    test::WsClient ws("127.0.0.1", port, "/bridge", origin);
    connectThenSignIn(ws);
    auto began = std::chrono::steady_clock::now();
    quit();
    // The login reply takes 8 seconds, so ending within 3 proves that the shell did not wait for
    // it. The time spent in quit is included.
    EXPECT_LT(runEnded(began), 3s);
    EXPECT_TRUE(ranOk);
    EXPECT_FALSE(tunnel.devices.adapterExists("Quorlin"));
    EXPECT_EQ(tunnel.devices.startedDevices(), 0);
}

TEST_F(HeadlessShellWithSilentSignIn, SigtermEndsWithinTheLimit) {
    test::WsClient ws("127.0.0.1", port, "/bridge", origin);
    connectThenSignIn(ws);
    auto began = std::chrono::steady_clock::now();
    std::raise(SIGTERM);  // taken by the shell's signal set while it runs
    EXPECT_LT(runEnded(began), 3s);
    EXPECT_FALSE(tunnel.devices.adapterExists("Quorlin"));
}

TEST(BridgeMessages, ParsesCallsAndIgnoresOtherText) {
    auto call = parseBridgeCall(R"({"id":3,"method":"Login","args":["a","b"]})");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->id, 3);
    EXPECT_EQ(call->method, "Login");
    EXPECT_EQ(call->args.size(), 2u);
    // Each text lacks something a call needs: valid JSON, an id, a numeric id, a method, or an
    // object around them. They must give no call rather than throw.
    for (const char* text : {"not json", R"({"method":"Login"})", R"({"id":"3","method":"x"})",
                             R"({"id":1})", "[1,2]"}) {
        EXPECT_FALSE(parseBridgeCall(text)) << text;
    }
}

TEST(BridgeMessages, RepliesAndEvents) {
    EXPECT_EQ(bridgeReply(4, Result<Json>(Json(true))), R"({"id":4,"ok":true,"result":true})");
    EXPECT_EQ(bridgeReply(5, Result<Json>(Error("Login: argument 1: expected text"))),
              R"({"id":5,"ok":false,"error":"Login: argument 1: expected text"})");
    EXPECT_EQ(bridgeEvent("tunnel:disconnected", "断开"),
              R"({"event":"tunnel:disconnected","arg":"断开"})");
    // Bytes that are not UTF-8 (from a server) must not break the reply.
    EXPECT_NO_THROW(bridgeReply(6, Result<Json>(Json(std::string("\xff\xfe")))));
}

}  // namespace
}  // namespace quorlin
