#include "shell/loopback_bridge.h"

#include "tests/support/loopback_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>

namespace quorlin {
namespace {

using namespace std::chrono_literals;
using namespace test::loopback;

const unsigned char kIndex[] = "<!doctype html><html><head><title>p</title></head></html>";
const std::vector<EmbeddedAsset> kPage{{"/index.html", kIndex, sizeof kIndex - 1}};
constexpr char kScript[] = "window.__bridge = 1;";

class LoopbackBridgeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        bridge = std::make_unique<LoopbackBridge>(
            kPage, kScript,
            [this](const std::string& message, LoopbackBridge::Reply reply) {
                {
                    std::lock_guard lock(mu);
                    received.push_back(message);
                }
                reply("answer to " + message);
            },
            LoopbackBridgeOptions{200ms, 3s});
        auto url = bridge->start();
        ASSERT_TRUE(url.ok()) << url.error().message;
        first = split(*url);
        ASSERT_EQ(first.host.rfind("127.0.0.1:", 0), 0u);
        origin = "http://" + first.host;
    }
    // Exchanges the secret for the session cookie.
    std::string enter() {
        Reply r = get(first.port, first.target, first.host);
        EXPECT_EQ(r.status, 303);
        return cookiePair(r.setCookie);
    }

    std::unique_ptr<LoopbackBridge> bridge;
    Address first;
    std::string origin;
    std::mutex mu;
    std::vector<std::string> received;
};

TEST_F(LoopbackBridgeTest, TheSecretAddressGivesAStrictSessionCookieOnce) {
    EXPECT_EQ(bridge->origin(), origin);
    EXPECT_EQ(get(first.port, "/__quorlin/enter?s=0000", first.host).status, 403)
        << "a wrong secret";
    Reply entered = get(first.port, first.target, first.host);
    EXPECT_EQ(entered.status, 303);
    EXPECT_EQ(entered.location, "/");
    EXPECT_EQ(entered.setCookie.rfind("quorlin_session=", 0), 0u) << entered.setCookie;
    EXPECT_NE(entered.setCookie.find("; HttpOnly"), std::string::npos);
    EXPECT_NE(entered.setCookie.find("; SameSite=Strict"), std::string::npos);
    EXPECT_GT(cookiePair(entered.setCookie).size(), std::string("quorlin_session=").size() + 32);
    EXPECT_EQ(first.target.find(cookiePair(entered.setCookie).substr(16)), std::string::npos)
        << "the cookie is not the secret";
    Reply again = get(first.port, first.target, first.host);
    EXPECT_EQ(again.status, 403) << "the secret address works only once";
    EXPECT_TRUE(again.setCookie.empty());
}

TEST_F(LoopbackBridgeTest, ServesThePageOnlyWithTheCookieAndOurOwnHost) {
    std::string cookie = enter();
    Reply page = get(first.port, "/", first.host, cookie);
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<head><script src=\"/__quorlin/bridge.js\"></script>"),
              std::string::npos)
        << page.body;
    EXPECT_EQ(get(first.port, "/__quorlin/bridge.js", first.host, cookie).body, kScript);
    EXPECT_EQ(get(first.port, "/../index.html", first.host, cookie).status, 400);
    EXPECT_EQ(get(first.port, "/missing.js", first.host, cookie).status, 404);

    struct Refusal {
        const char* what;
        std::string host;
        std::string cookie;
    };
    const Refusal refusals[] = {
        {"no cookie", first.host, ""},
        {"a wrong cookie", first.host, "quorlin_session=" + std::string(64, 'a')},
        {"the secret as cookie", first.host,
         "quorlin_session=" + first.target.substr(first.target.find("s=") + 2)},
        {"a rebound name", "attacker.example:" + std::to_string(first.port), cookie},
        {"localhost", "localhost:" + std::to_string(first.port), cookie},
        {"another port", "127.0.0.1:1", cookie},
        {"no port", "127.0.0.1", cookie},
    };
    for (const auto& r : refusals) {
        Reply refused = get(first.port, "/", r.host, r.cookie);
        EXPECT_EQ(refused.status, 403) << r.what;
        EXPECT_EQ(refused.body.find("<!doctype"), std::string::npos) << r.what;
    }
}

TEST_F(LoopbackBridgeTest, TheBridgeNeedsTheCookieAndOurOrigin) {
    std::string cookie = enter();
    const std::string foreign = "http://attacker.example";
    const std::string otherPort = "http://127.0.0.1:1";
    struct Refusal {
        const char* what;
        std::string cookie;
        const std::string* origin;
    };
    const Refusal refusals[] = {
        {"a foreign origin", cookie, &foreign},
        {"another port's origin", cookie, &otherPort},
        {"no origin", cookie, nullptr},
        {"no cookie", "", &origin},
    };
    for (const auto& r : refusals) {
        Socket socket;
        EXPECT_TRUE(openBridge(socket, first.port, first.host, r.cookie, r.origin))
            << r.what << " was let in";
    }

    Socket socket;
    ASSERT_FALSE(openBridge(socket, first.port, first.host, cookie, &origin));
    socket.ws.write(net::buffer(std::string(R"({"id":1})")));
    EXPECT_EQ(readText(socket), R"(answer to {"id":1})");
    bridge->broadcast(R"({"event":"x"})");
    EXPECT_EQ(readText(socket), R"({"event":"x"})");
    std::lock_guard lock(mu);
    EXPECT_EQ(received, std::vector<std::string>{R"({"id":1})"});
}

TEST_F(LoopbackBridgeTest, EndsOnceThePageHasBeenGoneForTheGrace) {
    auto idle = std::async(std::launch::async, [&] { bridge->waitUntilIdle(); });
    EXPECT_EQ(idle.wait_for(400ms), std::future_status::timeout) << "not before the page has come";
    std::string cookie = enter();
    {
        Socket socket;
        ASSERT_FALSE(openBridge(socket, first.port, first.host, cookie, &origin));
        EXPECT_EQ(idle.wait_for(400ms), std::future_status::timeout)
            << "not while the page is connected";
        socket.ws.close(websocket::close_code::normal);
    }
    EXPECT_EQ(idle.wait_for(5s), std::future_status::ready) << "once it has gone for a while";
}

TEST_F(LoopbackBridgeTest, EndsWhenThePageNeverComes) {
    auto idle = std::async(std::launch::async, [&] { bridge->waitUntilIdle(); });
    EXPECT_EQ(idle.wait_for(1s), std::future_status::timeout);
    EXPECT_EQ(idle.wait_for(10s), std::future_status::ready);
}

TEST_F(LoopbackBridgeTest, APageThatConnectsTakesTheBridgeOver) {
    std::string cookie = enter();
    Socket before;
    ASSERT_FALSE(openBridge(before, first.port, first.host, cookie, &origin));
    Socket after;
    ASSERT_FALSE(openBridge(after, first.port, first.host, cookie, &origin));
    std::string text;
    beast::error_code ec = readMessage(before, text);
    EXPECT_TRUE(ec && ec != net::error::timed_out) << "the page before was let go";
    EXPECT_EQ(text, "");
    bridge->broadcast("for the page now");
    EXPECT_EQ(readText(after), "for the page now");
}

TEST_F(LoopbackBridgeTest, AReturningPageKeepsItRunning) {
    auto idle = std::async(std::launch::async, [&] { bridge->waitUntilIdle(); });
    std::string cookie = enter();
    {
        Socket first_;
        ASSERT_FALSE(openBridge(first_, first.port, first.host, cookie, &origin));
        first_.ws.close(websocket::close_code::normal);
    }
    // A reload: the page reconnects within the grace.
    Socket again;
    ASSERT_FALSE(openBridge(again, first.port, first.host, cookie, &origin));
    EXPECT_EQ(idle.wait_for(600ms), std::future_status::timeout);
    bridge->stop();
    EXPECT_EQ(idle.wait_for(5s), std::future_status::ready);
}

}  // namespace
}  // namespace quorlin
