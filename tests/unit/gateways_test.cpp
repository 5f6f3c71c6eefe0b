/*
 * The App's gateway and resource lists are fetched from scripted servers, and both the answers and
 * the requests are checked. The fixture runs two servers: one is put in the settings, the other
 * receives what the App sends to its default loopback address, through a redirecting client that
 * also records the URLs asked for. Gateways fall back to the default address when the configured
 * server gives no reply; resources do not. A reply without a usable list gives null, while no
 * reply at all gives an empty array, and the tests keep the two apart.
 */
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/bound_methods.h"
#include "platform/log.h"
#include "tests/fakes/redirecting_http_client.h"
#include "tests/fakes/test_app.h"
#include "tests/support/http_test_server.h"

namespace quorlin {
namespace {

using test::HttpTestServer;
using test::ScriptedReply;

constexpr const char* kGatewaysPath = "/api/v1/client/gateways";
constexpr const char* kResourcesPath = "/api/v1/client/resources";
constexpr const char* kDefaultBase = "http://127.0.0.1:8080";

const Json kGatewayList =
    Json::array({{{"id", 1},
                  {"name", "华东"},
                  {"public_ip", "203.0.113.5"},
                  {"listen_port", 443},
                  {"is_master", true},
                  {"cpu", 12.5}},
                 {{"id", "gw-2"}, {"name", "华南"}, {"extra", {{"k", "v"}}}}});

// An App whose requests for the default loopback server reach `loopback` instead.
class ListTest : public ::testing::Test {
  protected:
    ListTest() {
        // The redirecting client has to be in place before start, which creates the App under
        // test.
        t.http = &redirect;
        app = t.start();
    }

    // The setting ends in a slash on purpose: the paths the server sees must still come out
    // without a double slash.
    void SetUp() override { useServerURL(configured.baseUrl() + "/"); }

    // Changes the settings through a normal save. Leaving out savedUser clears the saved account,
    // so a test that needs one has to pass it.
    void useServerURL(const std::string& url, const std::string& savedUser = "") {
        ClientLocalConfig cfg = app->GetClientConfig();
        cfg.serverURL = url;
        cfg.savedUsername = savedUser;
        app->SaveClientConfig(cfg);
    }

    // Puts the App in the signed-in state directly, with no login request, so the servers' request
    // lists hold only what the test itself causes. The three fields change together under stateMu.
    void signIn(const std::string& token, Json user) {
        std::lock_guard lock(app->stateMu);
        app->token = token;
        app->user = std::move(user);
        app->isLoggedIn = true;
    }

    // The order of these members matters. The redirecting client needs the loopback server's
    // address when it is built, and the App comes last so that it is destroyed first, while the
    // client and servers it uses still exist.
    HttpTestServer configured;
    HttpTestServer loopback;
    test::RedirectingHttpClient redirect{kDefaultBase, loopback.baseUrl()};
    test::TestApp t;
    std::unique_ptr<App> app;
};

// The code of 500 inside the body must not matter: the list is passed on with its mixed id types
// and extra fields untouched.
TEST_F(ListTest, GatewaysComeAsTheServerListedThemWhateverTheCode) {
    signIn("tok-held", {{"emp_no", "E1"}});
    configured.on(kGatewaysPath,
                  ScriptedReply::json({{"code", 500}, {"message", "x"}, {"data", kGatewayList}}));
    EXPECT_EQ(app->GetGateways(), kGatewayList);

    auto seen = configured.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].path, kGatewaysPath);
    EXPECT_EQ(seen[0].query, "");
    EXPECT_EQ(seen[0].body, "");
    // Even when signed in, the gateways request carries no token, neither in this header nor in
    // any other.
    EXPECT_EQ(seen[0].header("Authorization"), std::nullopt);
    for (const auto& [name, value] : seen[0].headers) {
        EXPECT_EQ(value.find("tok-held"), std::string::npos) << name;
    }
    EXPECT_TRUE(loopback.requests().empty());
}

// One row of the fallback table: the setting, which servers hang up, the URLs that must be asked
// in order, and the final answer.
struct FallbackCase {
    const char* name;
    std::string serverURL;  // "configured" stands for the configured fixture's base URL
    bool configuredFails;
    bool loopbackFails;
    std::vector<std::string> asked;  // in order; "configured"/"default" as bases
    Json answer;
};

class GatewayFallback : public ListTest, public ::testing::WithParamInterface<FallbackCase> {};

std::string expand(std::string text, const std::string& configured) {
    for (auto [word, value] : {std::pair<std::string, std::string>{"configured", configured},
                               {"default", kDefaultBase}}) {
        if (text.rfind(word, 0) == 0)
            return value + text.substr(word.size());
    }
    return text;
}

// The recorded URLs are those the App asked for, before redirection, so the default address
// appears in them under its own name. Comparing the whole list checks the order of attempts and
// also that there were no extra ones.
TEST_P(GatewayFallback, TriesTheDefaultLoopbackServerOnce) {
    const auto& c = GetParam();
    useServerURL(expand(c.serverURL, configured.baseUrl()));
    configured.on(kGatewaysPath, c.configuredFails
                                     ? ScriptedReply::hangUp()
                                     : ScriptedReply::json({{"data", {{{"from", "configured"}}}}}));
    loopback.on(kGatewaysPath, c.loopbackFails
                                   ? ScriptedReply::hangUp()
                                   : ScriptedReply::json({{"data", {{{"from", "loopback"}}}}}));

    Json answer = app->GetGateways();
    EXPECT_EQ(answer, c.answer);
    std::vector<std::string> expected;
    for (const auto& url : c.asked)
        expected.push_back(expand(url, configured.baseUrl()));
    EXPECT_EQ(redirect.asked(), expected);
}

const Json kFromLoopback = Json::array({{{"from", "loopback"}}});

// The slashes at the end of some settings must vanish from the URL asked. In the last two cases
// the only server asked is the default one and it hangs up, so a needless second attempt at the
// same address would show as an extra entry.
INSTANTIATE_TEST_SUITE_P(Cases, GatewayFallback,
                         ::testing::Values(FallbackCase{"ConfiguredAnswers",
                                                        "configured//",
                                                        false,
                                                        false,
                                                        {"configured/api/v1/client/gateways"},
                                                        Json::array({{{"from", "configured"}}})},
                                           FallbackCase{"ConfiguredFailsLoopbackAnswers",
                                                        "configured",
                                                        true,
                                                        false,
                                                        {"configured/api/v1/client/gateways",
                                                         "default/api/v1/client/gateways"},
                                                        kFromLoopback},
                                           FallbackCase{"BothFail",
                                                        "configured/",
                                                        true,
                                                        true,
                                                        {"configured/api/v1/client/gateways",
                                                         "default/api/v1/client/gateways"},
                                                        Json::array()},
                                           FallbackCase{"EmptySettingAsksTheDefaultOnce",
                                                        "",
                                                        false,
                                                        true,
                                                        {"default/api/v1/client/gateways"},
                                                        Json::array()},
                                           FallbackCase{"DefaultSettingIsNotAskedTwice",
                                                        "default///",
                                                        false,
                                                        true,
                                                        {"default/api/v1/client/gateways"},
                                                        Json::array()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListTest, AServerURLWithoutSchemeIsNeverAskedAndTheDefaultIs) {
    useServerURL(configured.hostAndPort() + "/x");
    configured.on(std::string("/x") + kGatewaysPath,
                  ScriptedReply::json({{"data", {{{"from", "configured"}}}}}));
    loopback.on(kGatewaysPath, ScriptedReply::json({{"data", {{{"from", "loopback"}}}}}));
    EXPECT_EQ(app->GetGateways(), kFromLoopback);
    EXPECT_TRUE(configured.requests().empty());
    EXPECT_EQ(redirect.asked(),
              (std::vector<std::string>{configured.hostAndPort() + "/x" + kGatewaysPath,
                                        kDefaultBase + std::string(kGatewaysPath)}));
}

// The first call succeeds and can leave its connection open for reuse; the second gets a hang-up.
// An HTTP client that silently resends would make three requests at the configured server, so
// exactly two there and one at the loopback server are required.
TEST_F(ListTest, AHangUpOnAKeptAliveConnectionIsNotResentAndFallsBackOnce) {
    configured.onSequence(
        kGatewaysPath,
        {ScriptedReply::json({{"data", {{{"from", "configured"}}}}}), ScriptedReply::hangUp()});
    loopback.on(kGatewaysPath, ScriptedReply::json({{"data", {{{"from", "loopback"}}}}}));
    ASSERT_EQ(app->GetGateways(), Json::array({{{"from", "configured"}}}));
    EXPECT_EQ(app->GetGateways(), kFromLoopback);
    EXPECT_EQ(configured.requestsTo(kGatewaysPath).size(), 2u);
    EXPECT_EQ(loopback.requestsTo(kGatewaysPath).size(), 1u);
}

TEST_F(ListTest, AnUnreachableServerIsAskedTwiceAndGivesAnEmptyList) {
    std::string gone;
    {
        // This server lives just long enough to supply an address; once the block ends, nothing
        // listens on that port.
        HttpTestServer closed;
        gone = closed.baseUrl();
    }
    useServerURL(gone);
    loopback.on(kGatewaysPath, ScriptedReply::hangUp());
    EXPECT_EQ(app->GetGateways(), Json::array());
    EXPECT_EQ(redirect.asked(),
              (std::vector<std::string>{gone + kGatewaysPath,
                                        kDefaultBase + std::string(kGatewaysPath)}));
    EXPECT_EQ(loopback.requests().size(), 1u);
}

// The configured server takes the request but never answers, so only the time limit can move the
// App on to the default server. The lower bound is 2900 ms rather than 3000 to leave some room for
// timer inaccuracy.
TEST_F(ListTest, ASilentServerIsGivenUpAtTheTimeLimit) {
    configured.on(kGatewaysPath, ScriptedReply::silence());
    loopback.on(kGatewaysPath, ScriptedReply::json({{"data", {{{"from", "loopback"}}}}}));
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(app->GetGateways(), kFromLoopback);
    auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, std::chrono::milliseconds(2900));  // the configured server had its 3 s
}

// One server reply body and the list expected from it; nullptr stands for a JSON null.
struct ListReplyCase {
    const char* name;
    std::string body;
    Json answer;
};

class ListReply : public ListTest, public ::testing::WithParamInterface<ListReplyCase> {};

// Both lists must treat a body the same way, called directly or through the bound methods the page
// uses.
TEST_P(ListReply, DataAsDecodedAndTheEmptyListCrossesAsAnArray) {
    ScriptedReply reply;
    reply.body = GetParam().body;
    configured.on(kGatewaysPath, reply);
    configured.on(kResourcesPath, reply);
    EXPECT_EQ(app->GetGateways(), GetParam().answer);
    EXPECT_EQ(app->GetAuthorizedResources(), GetParam().answer);
    BoundTable table = bindApp(*app);
    EXPECT_EQ(*table.call("GetGateways", Json::array()), GetParam().answer);
    EXPECT_EQ(*table.call("GetAuthorizedResources", Json::array()), GetParam().answer);
}

// Only an array under "data" counts as a list; a missing value, an object or a body that is not
// JSON gives null. Inside a list, entries that are not objects become null but keep their place,
// so [{"id":1},7,"x"] gives [{"id":1},null,null]. A refusal code does not suppress the data that
// comes with it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListReply,
    ::testing::Values(ListReplyCase{"NoData", R"({"code":200})", nullptr},
                      ListReplyCase{"EmptyList", R"({"code":200,"data":[]})", Json::array()},
                      ListReplyCase{"DataNotAList", R"({"code":200,"data":{"id":1}})", nullptr},
                      ListReplyCase{"EntriesThatAreNotObjects", R"({"data":[{"id":1},7,"x"]})",
                                    Json::parse(R"([{"id":1},null,null])")},
                      ListReplyCase{"NotJson", "<html>", nullptr},
                      ListReplyCase{"RefusedWithData",
                                    R"({"code":401,"message":"no","data":[{"id":2}]})",
                                    Json::parse(R"([{"id":2}])")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListTest, ResourcesBeforeSignInAskWithTheSavedAccountAndNoToken) {
    useServerURL(configured.baseUrl(), "E 10&7");
    configured.on(kResourcesPath, ScriptedReply::json({{"data", {{{"id", 1}}}}}));
    EXPECT_EQ(app->GetAuthorizedResources(), Json::parse(R"([{"id":1}])"));
    auto seen = configured.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].path, kResourcesPath);
    // The saved account "E 10&7" is form-encoded: the space becomes "+" and "&" becomes "%26",
    // followed by the plain 7. Unencoded, the "&" would end the value early.
    EXPECT_EQ(seen[0].query, "emp_no=E+10%267");
    EXPECT_EQ(seen[0].queryValue("token"), std::nullopt);
    EXPECT_EQ(seen[0].header("Authorization"), std::nullopt);
}

// The signed-in employee number wins over the saved account. The token is encoded in the query but
// sent as it is in the Authorization header, so its space, "&" and "=" show the difference.
TEST_F(ListTest, ResourcesAfterSignInCarryTheTokenTwice) {
    useServerURL(configured.baseUrl(), "saved");
    signIn("t k&n=1", {{"emp_no", "E1001"}});
    configured.on(kResourcesPath, ScriptedReply::json({{"data", Json::array()}}));
    app->GetAuthorizedResources();
    auto seen = configured.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].query, "emp_no=E1001&token=t+k%26n%3D1");
    EXPECT_EQ(seen[0].queryValue("token"), "t k&n=1");
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer t k&n=1");
}

TEST_F(ListTest, TheTokenAppearsInNoLogLineAndOnlyInTheResourcesRequest) {
    std::vector<std::string> lines;
    std::mutex linesMu;
    // The sink refers to local variables, so it is removed again before they go out of scope. The
    // mutex allows for lines logged from other threads.
    setLogSink([&](const std::string& line) {
        std::lock_guard lock(linesMu);
        lines.push_back(line);
    });
    signIn("tok-SECRET", {{"emp_no", "E1"}});
    // The hang-ups send both calls down their failure paths, where a logged URL could expose the
    // token.
    configured.on(kResourcesPath, ScriptedReply::hangUp());
    configured.on(kGatewaysPath, ScriptedReply::hangUp());
    loopback.on(kGatewaysPath, ScriptedReply::hangUp());
    app->GetGateways();
    app->GetAuthorizedResources();
    setLogSink({});
    for (const auto& line : lines)
        EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
    for (const auto* server : {&configured, &loopback}) {
        for (const auto& request : server->requests()) {
            bool carries = request.query.find("SECRET") != std::string::npos ||
                           request.header("Authorization").has_value();
            // This checks both directions: a resources request must carry the token, and a request
            // for any other path must not.
            EXPECT_EQ(carries, request.path == kResourcesPath) << request.path;
        }
    }
}

// An empty setting sends the resources request straight to the default address. That is the first
// and only attempt, not a fallback after a failure.
TEST_F(ListTest, ResourcesUseTheDefaultServerWhenTheSettingIsEmpty) {
    useServerURL("", "E1");
    loopback.on(kResourcesPath, ScriptedReply::json({{"data", {{{"id", 3}}}}}));
    EXPECT_EQ(app->GetAuthorizedResources(), Json::parse(R"([{"id":3}])"));
    EXPECT_EQ(redirect.asked(),
              std::vector<std::string>{kDefaultBase + std::string(kResourcesPath) + "?emp_no=E1"});
}

// No reply gives an empty array, unlike a reply without data, which gives null in the table above.
TEST_F(ListTest, ResourcesGiveAnEmptyListWhenNoReplyComes) {
    configured.on(kResourcesPath, ScriptedReply::hangUp());
    EXPECT_EQ(app->GetAuthorizedResources(), Json::array());
    EXPECT_EQ(redirect.asked().size(), 1u);  // no fallback for resources
    BoundTable table = bindApp(*app);
    // The text form is compared as well, because the page must receive "[]" and not "null".
    EXPECT_EQ(table.call("GetAuthorizedResources", Json::array())->dump(), "[]");
}

}  // namespace
}  // namespace quorlin
