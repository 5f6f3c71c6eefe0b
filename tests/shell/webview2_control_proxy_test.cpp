#include "shell/webview2_control_proxy.h"

#include <gtest/gtest.h>

namespace quorlin {
namespace {

TEST(WebView2ControlProxy, CatchesOnlyRequestsOnTheControlServersOrigins) {
    const std::vector<std::string> origins{"http://127.0.0.1:8080", "https://gw.example:8443"};
    struct Case {
        const char* uri;
        bool caught;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/api/v1/page/heartbeat", true},
        {"http://127.0.0.1:8080", true},
        {"http://127.0.0.1:8080?x=1", true},
        {"https://gw.example:8443/", true},
        {"http://127.0.0.1:80800/api", false},
        {"http://127.0.0.1:8080.evil.test/api", false},
        {"https://gw.example/", false},
        {"http://gw.example:8443/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isOnControlServer(c.uri, origins), c.caught) << c.uri;
}

TEST(WebView2ControlProxy, APreflightAnswersForThePageOriginWithoutHeaderInjection) {
    ProxyAnswer answer = preflightAnswer("POST\r\nSet-Cookie: a=b", "content-type\nX-Evil: 1");
    EXPECT_EQ(answer.status, 204);
    EXPECT_EQ(answer.headers,
              "Access-Control-Allow-Origin: https://quorlin-app.example\r\nVary: Origin\r\n"
              "Cache-Control: no-store\r\nAccess-Control-Allow-Methods: POST\r\n"
              "Access-Control-Allow-Headers: content-type\r\nAccess-Control-Max-Age: 600");
}

TEST(WebView2ControlProxy, ForwardsWhatThePageSentAndAnswersWhatTheServerSaid) {
    HttpRequest request = forwardedRequest("POST", "http://127.0.0.1:8080/api/v1/page/heartbeat",
                                           "application/json\r\nX-Evil: 1", R"({"a":1})");
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, "http://127.0.0.1:8080/api/v1/page/heartbeat");
    EXPECT_EQ(
        request.headers,
        (std::vector<std::pair<std::string, std::string>>{{"Content-Type", "application/json"}}));
    EXPECT_EQ(request.body, R"({"a":1})");
    ASSERT_TRUE(request.timeLimit.has_value()) << "never waits without end";

    ProxyAnswer refused = forwardedAnswer(HttpReply{403, R"({"error":"expired"})"});
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body, R"({"error":"expired"})");
    EXPECT_NE(refused.headers.find("Access-Control-Allow-Origin: https://quorlin-app.example"),
              std::string::npos);
}

// A server that cannot be reached is a network failure for the page, as in any browser: the
// answer grants the page's origin nothing, so its fetch rejects and no HTTP status of a
// server that never answered reaches it.
TEST(WebView2ControlProxy, ATransportFailureGrantsThePageNothing) {
    for (const char* failure : {"timeout (test)", "connection refused (test)"}) {
        ProxyAnswer failed = forwardedAnswer(Error(failure));
        EXPECT_EQ(failed.headers.find("Access-Control-"), std::string::npos) << failed.headers;
        EXPECT_NE(failed.status, 502);
        EXPECT_TRUE(failed.body.empty());
    }
    // Whatever the server itself answers passes through with the grant, a 502 too.
    ProxyAnswer relayed = forwardedAnswer(HttpReply{502, "bad gateway"});
    EXPECT_EQ(relayed.status, 502);
    EXPECT_NE(relayed.headers.find("Access-Control-Allow-Origin: "), std::string::npos);
}

}  // namespace
}  // namespace quorlin
