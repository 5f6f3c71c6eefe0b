/*
 * Sends broken, oversized and misdirected requests to the running server and checks that each gets
 * a refusal of the right kind. Where a request could harm the server as a whole, an ordinary
 * request follows to show that it still answers. Most tests use the HTTP client helpers; the last
 * two write raw bytes to the connection, because such a client would not send them in that form.
 */
#include "devserver/http_session.h"
#include "tests/devserver/server_fixture.h"

namespace quorlin::devserver::test {
namespace {

using Robustness = ServerFixture;

// The POST paths that read a JSON object. The first test sends five bad bodies to each, 25
// requests in all.
const char* const kPostPaths[] = {"/api/v1/client/login", "/api/v1/client/mfa-rebind",
                                  "/api/v1/client/heartbeat", "/api/v1/client/disconnect",
                                  "/api/v1/client/outbound-flow"};

TEST_F(Robustness, MalformedJsonAndNonObjectsGet400) {
    for (const char* path : kPostPaths) {
        // The array and the quoted text are valid JSON but no objects, so parsing alone does not
        // sort them out.
        for (const std::string& body :
             std::vector<std::string>{"{\"username\": ", "not json", "[1,2,3]", "\"text\"", ""}) {
            auto reply = httpRequest(port(), http::verb::post, path, body,
                                     {{"Content-Type", "application/json"}});
            EXPECT_EQ(reply.status, 400) << path << " <- " << body;
            EXPECT_EQ(reply.json.value("code", 0), 400) << path << " <- " << body;
        }
    }
}

TEST_F(Robustness, DeeplyNestedJsonDoesNotBringTheServerDown) {
    // 30,000 levels in a 60,000-byte body: a parser or destructor that recurses once per level
    // could run out of stack.
    std::string nested(30000, '[');
    nested += std::string(30000, ']');
    auto reply = httpRequest(port(), http::verb::post, "/api/v1/client/heartbeat", nested,
                             {{"Content-Type", "application/json"}});
    EXPECT_EQ(reply.status, 400);
    // An answer here shows that the process outlived the nested body.
    EXPECT_EQ(get(port(), "/api/v1/client/gateways").status, 200);
}

TEST_F(Robustness, MembersOfTheWrongKindGet400) {
    struct Case {
        const char* path;
        Json body;
    };
    // Besides wrong types, the table holds values of the right type that do not fit: 1.5 bytes,
    // port 70000, which is above 65535, and a text that is no address.
    const Case cases[] = {
        {"/api/v1/client/login", {{"username", 5}, {"password", "demo123456"}}},
        {"/api/v1/client/login", {{"username", "demouser"}, {"password", {"x"}}}},
        {"/api/v1/client/login",
         {{"username", "demouser"}, {"password", "demo123456"}, {"device_uuid", true}}},
        {"/api/v1/client/mfa-rebind", {{"emp_no", nullptr}, {"rebind_ticket", 12}}},
        {"/api/v1/client/heartbeat", {{"device_uuid", "u"}, {"rx_bytes", "many"}}},
        {"/api/v1/client/heartbeat", {{"device_uuid", "u"}, {"tx_bytes", 1.5}}},
        {"/api/v1/client/heartbeat", {{"vip", {{"a", 1}}}}},
        {"/api/v1/client/disconnect", {{"mac", 1}}},
        {"/api/v1/client/outbound-flow", {{"dst_ip", "10.0.0.1"}, {"dst_port", "443"}}},
        {"/api/v1/client/outbound-flow", {{"dst_ip", "10.0.0.1"}, {"dst_port", 70000}}},
        {"/api/v1/client/outbound-flow", {{"dst_ip", "not-an-address"}, {"dst_port", 1}}},
    };
    for (const auto& c : cases) {
        auto reply = postJson(port(), c.path, c.body);
        EXPECT_EQ(reply.status, 400) << c.path << " <- " << c.body.dump();
    }
    // A whole number written with a fraction part is still a number of bytes.
    Json page{
        {"device_uuid", "u"}, {"vip", "10.8.10.12"}, {"rx_bytes", 2097152.0}, {"tx_bytes", 0}};
    // 2097152.0 is accepted while 1.5 above is refused: what counts is whether the value is whole,
    // not how it is written.
    EXPECT_EQ(postJson(port(), "/api/v1/client/heartbeat", page).status, 200);
}

TEST_F(Robustness, HugeBodyIsRefusedAndTheServerAnswersTheNextRequest) {
    std::string huge(kMaxBodyBytes * 4, 'a');
    auto reply = httpRequest(port(), http::verb::post, "/api/v1/client/login", huge,
                             {{"Content-Type", "application/json"}});
    if (reply.answered) {
        EXPECT_EQ(reply.status, 413);
    } else {
        // Reports the connection error, which a plain comparison of the status would not show.
        ADD_FAILURE() << "no answer to the oversized body: " << reply.error;
    }
    EXPECT_EQ(get(port(), "/api/v1/client/gateways").status, 200);
    // Just under the limit is read and judged on its content.
    std::string padded = "{\"pad\": \"" + std::string(kMaxBodyBytes - 64, 'x') + "\"}";
    // The text around the padding adds 11 bytes, so the body is 53 bytes below the limit.
    auto big = httpRequest(port(), http::verb::post, "/api/v1/client/login", padded,
                           {{"Content-Type", "application/json"}});
    // 401 and not 413: the body was read in full, parsed, and turned down for lacking a valid
    // sign-in.
    EXPECT_EQ(big.status, 401);
}

TEST_F(Robustness, UnknownPathsAndMethods) {
    struct Case {
        http::verb method;
        const char* path;
        int status;
    };
    // An unknown path gives 404, a known path with the wrong method 405, and the tunnel path
    // without a WebSocket upgrade 400.
    for (auto c :
         {Case{http::verb::get, "/", 404}, Case{http::verb::get, "/api/v1/client/nope", 404},
          Case{http::verb::get, "/api/v2/client/login", 404},
          Case{http::verb::get, "/admin/nope", 404},
          Case{http::verb::get, "/api/v1/client/login", 405},
          Case{http::verb::delete_, "/api/v1/client/gateways", 405},
          Case{http::verb::get, "/api/v1/client/tunnel-ws", 400}}) {
        auto reply = httpRequest(port(), c.method, c.path);
        EXPECT_EQ(reply.status, c.status) << c.path;
        EXPECT_EQ(reply.json.value("code", 0), c.status) << c.path;
    }
}

TEST_F(Robustness, GarbageOnTheConnectionGetsARefusalAndNothingElseBreaks) {
    // The first text is given its length because it holds zero bytes; without it the string would
    // end after four. The Content-Length in the last one is too large for 64 bits.
    for (const std::string& junk : std::vector<std::string>{
             std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11),  // a TLS hello
             std::string("GARBAGE\r\n\r\n"),
             "GET / HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(kMaxHeaderBytes * 2, 'h') +
                 "\r\n\r\n",
             std::string("POST /api/v1/client/login HTTP/1.1\r\nContent-Length: "
                         "99999999999999999999\r\n\r\n")}) {
        std::string answer = rawExchange(port(), junk);
        // The server may close without a word or answer with a 4xx status; a success or a 5xx
        // fails the test.
        EXPECT_TRUE(answer.empty() || answer.rfind("HTTP/1.1 4", 0) == 0) << answer.substr(0, 80);
    }
    EXPECT_EQ(get(port(), "/api/v1/client/gateways").status, 200);
}

TEST_F(Robustness, KeepsAConnectionAliveAcrossRequests) {
    // Both requests go out together on one connection. The second asks for a close, so the server
    // does not keep the connection open after its answer.
    std::string two =
        "GET /api/v1/client/gateways HTTP/1.1\r\nHost: x\r\n\r\n"
        "GET /api/v1/client/gateways HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    std::string answer = rawExchange(port(), two);
    size_t first = answer.find("HTTP/1.1 200");
    ASSERT_NE(first, std::string::npos);
    // Searching from one past the first match makes sure that a second answer is found and not the
    // first again.
    EXPECT_NE(answer.find("HTTP/1.1 200", first + 1), std::string::npos);
}

}  // namespace
}  // namespace quorlin::devserver::test
