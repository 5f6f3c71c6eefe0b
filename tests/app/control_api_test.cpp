#include "app/control_api.h"

#include <gtest/gtest.h>

#include "tests/support/http_test_server.h"
#include "tests/support/session_fixture.h"

namespace quorlin {
namespace {

using namespace std::chrono_literals;
using test::HttpTestServer;
using test::ScriptedReply;

struct BaseCase {
    const char* stored;
    const char* trimmed;
    const char* withDefault;
};

TEST(BaseURL, TrimmedDefaultedOrAsStoredByEndpoint) {
    const BaseCase cases[] = {
        {"http://gw.example:8080//", "http://gw.example:8080", "http://gw.example:8080"},
        {"http://gw.example/", "http://gw.example", "http://gw.example"},
        {"http://gw.example", "http://gw.example", "http://gw.example"},
        {"", "", "http://127.0.0.1:8080"},
        {"///", "", "http://127.0.0.1:8080"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trimmedBaseURL(c.stored), c.trimmed) << c.stored;
        EXPECT_EQ(trimmedBaseURLWithDefault(c.stored), c.withDefault) << c.stored;
        EXPECT_EQ(baseURLFor(kDisconnectEndpoint, c.stored), c.stored);
        EXPECT_EQ(baseURLFor(kLoginEndpoint, c.stored), c.trimmed);
        EXPECT_EQ(baseURLFor(kGatewaysEndpoint, c.stored), c.withDefault);
    }
}

TEST(QueryEscaping, SpaceAsPlusAndEveryOtherByteOutsideTheUnreservedSetPercentEncoded) {
    const std::pair<const char*, const char*> cases[] = {
        {"AZaz09-_.~", "AZaz09-_.~"},
        {"a b", "a+b"},
        {"p&w=d", "p%26w%3Dd"},
        {"+/?#%", "%2B%2F%3F%23%25"},
        {"中", "%E4%B8%AD"},
        {"\x01\x7f", "%01%7F"},
        {"", ""},
    };
    for (const auto& [plain, escaped] : cases)
        EXPECT_EQ(escapeQueryComponent(plain), escaped);
}

TEST(TrimSpace, RemovesAsciiAndUnicodeWhiteSpaceAtBothEndsOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"  123456  ", "123456"},
        {"\t\r\n pass word \v\f", "pass word"},
        {"\u3000密码\u00a0", "密码"},
        {"\u2003x\u205f", "x"},
        {"   ", ""},
        {"", ""},
        {"中", "中"},
        {"\xe3\x80", "\xe3\x80"},  // a cut sequence is not white space
    };
    for (const auto& [raw, trimmed] : cases)
        EXPECT_EQ(trimSpace(raw), trimmed) << raw;
}

struct EnvelopeCase {
    const char* name;
    const char* body;
    int64_t code;
    const char* message;
    const char* data;  // JSON text
    bool complete;
};

class EnvelopeDecoding : public ::testing::TestWithParam<EnvelopeCase> {};

TEST_P(EnvelopeDecoding, ReadsWhatIsThere) {
    Envelope e = decodeEnvelope(GetParam().body, AfterValue::Ignored);
    EXPECT_EQ(e.code, GetParam().code);
    EXPECT_EQ(e.message, GetParam().message);
    EXPECT_EQ(e.data, Json::parse(GetParam().data));
    EXPECT_EQ(e.complete, GetParam().complete);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnvelopeDecoding,
    ::testing::Values(
        EnvelopeCase{"Whole", R"({"code":200,"message":"ok","data":[1],"x":0})", 200, "ok", "[1]",
                     true},
        EnvelopeCase{"CodeAbsentReadsZero", R"({"message":"m"})", 0, "m", "null", true},
        EnvelopeCase{"NullsReadAsAbsent", R"({"code":null,"message":null})", 0, "", "null", true},
        EnvelopeCase{"CodeAsText", R"({"code":"200","message":"m"})", 0, "m", "null", false},
        EnvelopeCase{"CodeWithFraction", R"({"code":200.5})", 0, "", "null", false},
        EnvelopeCase{"MessageNotText", R"({"code":401,"message":7})", 401, "", "null", false},
        EnvelopeCase{"NotJson", "<html>", 0, "", "null", false},
        EnvelopeCase{"NotAnObject", "[1,2]", 0, "", "null", false},
        EnvelopeCase{"Empty", "", 0, "", "null", false},
        EnvelopeCase{"TrailingBytesAreNotRead",
                     R"({"code":200,"message":"ok","data":[1]} trailing <html> {)", 200, "ok",
                     "[1]", true},
        EnvelopeCase{"OnlyTheFirstOfTwoValuesCounts",
                     "{\"code\":200,\"data\":{\"a\":1}}\n{\"code\":500}", 200, "", R"({"a":1})",
                     true},
        EnvelopeCase{"ABrokenFirstValueIsNotParseable", R"({"code":200,} {"code":200})", 0, "",
                     "null", false}),
    [](const auto& info) { return std::string(info.param.name); });

// An envelope whose `data` is `levels` arrays, one inside the other.
std::string envelopeWithDataNested(size_t levels) {
    return R"({"code":200,"message":"ok","data":)" + std::string(levels, '[') +
           std::string(levels, ']') + "}";
}

TEST(EnvelopeDecoding, DataNestedDeeperThanTheLimitIsNotParseable) {
    // The envelope is the outermost level.
    Envelope atLimit =
        decodeEnvelope(envelopeWithDataNested(kMaxJsonDepth - 1), AfterValue::Ignored);
    EXPECT_TRUE(atLimit.complete);
    EXPECT_EQ(atLimit.code, 200);
    EXPECT_TRUE(atLimit.data.is_array());
    for (size_t levels : {kMaxJsonDepth, size_t{5000}, size_t{200000}}) {
        Envelope deep = decodeEnvelope(envelopeWithDataNested(levels), AfterValue::Ignored);
        EXPECT_FALSE(deep.complete) << levels;
        EXPECT_EQ(deep.code, 0) << levels;
        EXPECT_TRUE(deep.data.is_null()) << levels;
    }
}

TEST(EnvelopeDecoding, ReadWholeABodyIsOneValueOrNothing) {
    const std::pair<const char*, bool> cases[] = {
        {"{\"code\":200,\"message\":\"ok\"} \r\n\t", true},
        {"{\"code\":200,\"message\":\"ok\"} <!-- proxy -->", false},
        {"{\"code\":200,\"message\":\"ok\"}\n{\"code\":500}", false},
    };
    for (const auto& [body, whole] : cases) {
        Envelope e = decodeEnvelope(body, AfterValue::NothingButSpace);
        EXPECT_EQ(e.complete, whole) << body;
        // Nothing of a body that does not parse whole is used.
        EXPECT_EQ(e.code, whole ? 200 : 0) << body;
        EXPECT_EQ(e.message, whole ? "ok" : "") << body;
    }
}

struct WordingCase {
    const char* name;
    const char* action;
    const char* base;
    ErrorKind kind;
    const char* description;
    const char* sentence;
};

class NetworkErrorWording : public ::testing::TestWithParam<WordingCase> {};

TEST_P(NetworkErrorWording, NamesHostReasonAndHint) {
    Error error(GetParam().kind, GetParam().description);
    EXPECT_EQ(formatNetworkError(GetParam().action, GetParam().base, &error), GetParam().sentence);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NetworkErrorWording,
    ::testing::Values(
        WordingCase{"EofWithHost", "连接", "https://gw.corp.example:8443", ErrorKind::EndOfStream,
                    "read tcp: EOF",
                    "无法连接网关 [gw.corp.example:8443]：网关服务端已主动关闭或连接被提前切断 "
                    "(EOF)，请核对服务端程序是否处于启动状态"},
        WordingCase{"Refused", "连接", "http://10.1.2.3", ErrorKind::Refused,
                    "dial: Connection Refused",
                    "无法连接网关 [10.1.2.3]：网关拒绝连接 (服务未启动或监听端口异常)，"
                    "请检查服务端进程与网络防火墙"},
        WordingCase{"ActivelyRefused", "获取准入配置", "http://h:1", ErrorKind::Refused,
                    "No connection could be made because the target machine actively refused "
                    "it",
                    "无法获取准入配置网关 [h:1]：网关拒绝连接 (服务未启动或监听端口异常)，"
                    "请检查服务端进程与网络防火墙"},
        WordingCase{"TlsHandshakeTimeoutIsATimeout", "连接", "https://gw.example",
                    ErrorKind::TimedOut, "net/http: TLS handshake timeout",
                    "无法连接网关 [gw.example]：连接网关服务超时，请检查本地网络或网关公网可达性"},
        WordingCase{"DeadlineExceeded", "连接", "http://gw.example", ErrorKind::TimedOut,
                    "context deadline exceeded",
                    "无法连接网关 [gw.example]：连接网关服务超时，请检查本地网络或网关公网可达性"},
        WordingCase{
            "NoSuchHost", "连接", "http://nowhere.example", ErrorKind::NoHost,
            "lookup: no such host",
            "无法连接网关 [nowhere.example]：网关域名无法解析，请核对网关地址拼写或检查本地 "
            "DNS"},
        WordingCase{"Certificate", "连接", "https://gw.example", ErrorKind::Certificate,
                    "x509: certificate signed by "
                    "unknown authority",
                    "无法连接网关 [gw.example]：安全证书或加密握手校验失败，"
                    "请核实企业接入证书凭证是否匹配"},
        WordingCase{
            "SchemelessAddressUsesTheFallback", "连接", "192.168.1.10:8080/api/v1",
            ErrorKind::Other, "something odd",
            "无法连接网关 [192.168.1.10:8080]：网络链路不可达，请检查服务端运行状态与网络连接"},
        WordingCase{"EmptyBaseShortForm", "连接", "", ErrorKind::Other,
                    "unsupported protocol scheme \"\"",
                    "无法连接网关：网络链路不可达，请检查服务端运行状态与网络连接"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NetworkErrorWording, TheKindDecidesNotTheWords) {
    // Words of another failure in the text (a host called "eof.example", a detail that names a
    // timeout) never change the sentence the kind gives.
    Error refused(ErrorKind::Refused, "connection refused (eof.example: timeout, tls)");
    EXPECT_EQ(
        formatNetworkError("连接", "http://h", &refused),
        "无法连接网关 [h]：网关拒绝连接 (服务未启动或监听端口异常)，请检查服务端进程与网络防火墙");
    Error plain(ErrorKind::Other, "read tcp: EOF");
    EXPECT_EQ(formatNetworkError("连接", "http://h", &plain),
              "无法连接网关 [h]：网络链路不可达，请检查服务端运行状态与网络连接");
    Error cancelled(ErrorKind::Cancelled, "cancelled (the request was called off)");
    EXPECT_EQ(formatNetworkError("连接", "http://h", &cancelled),
              "无法连接网关 [h]：网络链路不可达，请检查服务端运行状态与网络连接");
}

struct RefusalCase {
    const char* name;
    int status;
    int64_t code;
    ErrorKind byStatus;
    ErrorKind refusal;
};

class ReplyRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ReplyRefusal, BlockedAndUnauthorizedComeFromStatusOrCode) {
    Envelope envelope;
    envelope.code = GetParam().code;
    EXPECT_EQ(statusKind(GetParam().status), GetParam().byStatus);
    EXPECT_EQ(refusalKind(GetParam().status, envelope), GetParam().refusal);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyRefusal,
    ::testing::Values(
        RefusalCase{"Accepted", 200, 200, ErrorKind::Other, ErrorKind::Other},
        RefusalCase{"BlockedByStatus", 403, 0, ErrorKind::Blocked, ErrorKind::Blocked},
        RefusalCase{"BlockedByCode", 200, 403, ErrorKind::Other, ErrorKind::Blocked},
        RefusalCase{"BlockWinsOverUnauthorized", 401, 403, ErrorKind::Unauthorized,
                    ErrorKind::Blocked},
        RefusalCase{"UnauthorizedByStatus", 401, 200, ErrorKind::Unauthorized,
                    ErrorKind::Unauthorized},
        RefusalCase{"UnauthorizedByCode", 200, 401, ErrorKind::Other, ErrorKind::Unauthorized},
        RefusalCase{"ServerFailure", 500, 500, ErrorKind::Other, ErrorKind::Other},
        RefusalCase{"CodeBeyondIntIsNoBlock", 200, 4294967699LL, ErrorKind::Other,
                    ErrorKind::Other}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NetworkErrorWording, NoErrorNoSentence) {
    EXPECT_EQ(formatNetworkError("连接", "http://gw.example", nullptr), "");
}

struct LiveCase {
    const char* name;
    bool refused;  // ask a port where nothing listens
    ScriptedReply reply;
    const char* reason;
    const char* hint;
};

class LiveNetworkError : public ::testing::TestWithParam<LiveCase> {};

TEST_P(LiveNetworkError, RealTransportFailuresGetTheirSentence) {
    std::string base;
    {
        HttpTestServer gone;
        base = gone.baseUrl();
    }
    HttpTestServer server;
    server.on("/api/v1/client/login", GetParam().reply);
    if (!GetParam().refused)
        base = server.baseUrl();
    HttpRequest request = endpointRequest(kLoginEndpoint, base + "/api/v1/client/login");
    request.timeLimit = 300ms;  // bounds the silent server
    auto reply = systemHttpClient().send(request);
    ASSERT_FALSE(reply.ok());
    std::string host = base.substr(std::string("http://").size());
    EXPECT_EQ(formatNetworkError("连接", base, &reply.error()),
              "无法连接网关 [" + host + "]：" + GetParam().reason + "，" + GetParam().hint);
}

INSTANTIATE_TEST_SUITE_P(Cases, LiveNetworkError,
                         ::testing::Values(LiveCase{"Refused", true, ScriptedReply{},
                                                    "网关拒绝连接 (服务未启动或监听端口异常)",
                                                    "请检查服务端进程与网络防火墙"},
                                           LiveCase{"NeverAnswers", false, ScriptedReply::silence(),
                                                    "连接网关服务超时",
                                                    "请检查本地网络或网关公网可达性"},
                                           LiveCase{"ClosedEarly", false, ScriptedReply::hangUp(),
                                                    "网关服务端已主动关闭或连接被提前切断 (EOF)",
                                                    "请核对服务端程序是否处于启动状态"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PresentToken, OnlyOnEndpointsThatPresentItAndOnlyWhileHeld) {
    HttpRequest resources = endpointRequest(kResourcesEndpoint, "http://h/r?emp_no=1");
    presentToken(kResourcesEndpoint, resources, "a b&c");
    EXPECT_EQ(resources.url, "http://h/r?emp_no=1&token=a+b%26c");
    ASSERT_EQ(resources.headers.size(), 1u);
    EXPECT_EQ(resources.headers[0],
              std::make_pair(std::string("Authorization"), std::string("Bearer a b&c")));

    HttpRequest withoutToken = endpointRequest(kResourcesEndpoint, "http://h/r?emp_no=1");
    presentToken(kResourcesEndpoint, withoutToken, "");
    EXPECT_EQ(withoutToken.url, "http://h/r?emp_no=1");
    EXPECT_TRUE(withoutToken.headers.empty());

    HttpRequest gateways = endpointRequest(kGatewaysEndpoint, "http://h/g");
    presentToken(kGatewaysEndpoint, gateways, "tok");
    EXPECT_EQ(gateways.url, "http://h/g");
    EXPECT_TRUE(gateways.headers.empty());
}

TEST(EndpointRequest, JsonBodyWithItsContentTypeAndTheEndpointsLimit) {
    HttpRequest login = endpointRequest(kLoginEndpoint, "http://h/l", Json{{"a", "b"}});
    EXPECT_EQ(login.method, "POST");
    EXPECT_EQ(login.timeLimit, std::nullopt);
    EXPECT_EQ(login.body, R"({"a":"b"})");
    EXPECT_EQ(
        login.headers,
        (std::vector<std::pair<std::string, std::string>>{{"Content-Type", "application/json"}}));
    EXPECT_EQ(endpointRequest(kGatewaysEndpoint, "u").timeLimit, 3000ms);
    // A text that is not UTF-8 (a host name read from the system) still makes a body.
    HttpRequest odd = endpointRequest(kLoginEndpoint, "u", Json{{"device_name", "PC\xff"}});
    EXPECT_EQ(odd.body, "{\"device_name\":\"PC\xef\xbf\xbd\"}");
    EXPECT_EQ(endpointRequest(kHeartbeatEndpoint, "u").timeLimit, 2000ms);
}

}  // namespace
}  // namespace quorlin

namespace quorlin {
namespace {

using namespace std::chrono_literals;
using test::ScriptedReply;

// What follows a reply's first JSON value: sign-in, admission and heartbeat read the whole
// reply (bytes after the value make it unparseable), the authenticator requests and the two
// lists read the first value and nothing after it.
constexpr const char* kTrailer = " <!-- proxy -->";

ScriptedReply trailed(const Json& value) {
    return ScriptedReply{200, value.dump() + kTrailer, 0ms, false, false};
}

// The call that reads the endpoint's reply.
enum class Call { Login, MfaSetup, Rebind, Gateways, Resources, Connect, ConnectAndHeartbeat };

struct TrailingCase {
    const char* name;
    std::vector<std::pair<std::string, ScriptedReply>> replies;  // by path
    Call call;
    Json expected;
};

class TrailingBytes : public test::SessionTest, public ::testing::WithParamInterface<TrailingCase> {
  protected:
    Json outcome(Call call) {
        switch (call) {
            case Call::Login:
                return app->Login("E1", "secret-1", "", "", "");
            case Call::MfaSetup:
                return app->GetMFASetup("secret-1", "");
            case Call::Rebind:
                return app->RebindMFA("secret-1", "", "T", "S", "123456");
            case Call::Gateways:
                return app->GetGateways();
            case Call::Resources:
                return app->GetAuthorizedResources();
            case Call::Connect:
                return connect();
            case Call::ConnectAndHeartbeat:
                break;
        }
        Json answer = connect();
        test::waitUntil([&] { return heartbeats() >= 3; });
        return Json{{"connected", connected()}, {"events", t.desktop.events().size()}};
    }
};

TEST_P(TrailingBytes, EachEndpointReadsItsReplyItsOwnWay) {
    for (const auto& [path, reply] : GetParam().replies)
        server.on(path, reply);
    start();
    EXPECT_EQ(outcome(GetParam().call), GetParam().expected);
}

const char* kLogin = "/api/v1/client/login";

INSTANTIATE_TEST_SUITE_P(
    Cases, TrailingBytes,
    ::testing::Values(
        TrailingCase{"LoginReadsWhole",
                     {{kLogin, trailed({{"code", 200}, {"data", {{"token", "t2"}}}})}},
                     Call::Login,
                     {{"success", false}, {"message", "解析服务端响应失败"}}},
        TrailingCase{
            "IdentityCheckDecodesTheFirstValue",
            {{kLogin, trailed({{"code", 200}, {"data", {{"need_mfa", true}}}})}},
            Call::MfaSetup,
            {{"success", false},
             {"need_old_mfa", true},
             {"message", "该账号已绑定二次验证！请先输入原认证器 6 位动态验证码完成核验"}}},
        TrailingCase{
            "MfaSetupDecodesTheFirstValue",
            {{kLogin, ScriptedReply::json({{"code", 200}, {"data", Json::object()}})},
             {"/api/v1/client/mfa-setup",
              trailed({{"code", 200}, {"data", {{"secret", "S"}, {"rebind_ticket", "T"}}}})}},
            Call::MfaSetup,
            {{"success", true},
             {"secret", "S"},
             {"otpauth_uri", nullptr},
             {"qr_code", nullptr},
             {"name", nullptr},
             {"emp_no", nullptr},
             {"rebind_ticket", "T"},
             {"is_rebind", nullptr}}},
        TrailingCase{"RebindDecodesTheFirstValue",
                     {{"/api/v1/client/mfa-rebind", trailed({{"code", 200}})}},
                     Call::Rebind,
                     {{"success", true},
                      {"mfa_enabled", true},
                      {"message", "二次验证器已成功激活生效，新设备已安全接管！"}}},
        TrailingCase{
            "GatewaysDecodeTheFirstValue",
            {{"/api/v1/client/gateways", trailed({{"code", 200}, {"data", {{{"id", 1}}}}})}},
            Call::Gateways,
            Json::array({{{"id", 1}}})},
        TrailingCase{
            "ResourcesDecodeTheFirstValue",
            {{"/api/v1/client/resources", trailed({{"code", 200}, {"data", {{{"id", 2}}}}})}},
            Call::Resources,
            Json::array({{{"id", 2}}})},
        // Nothing of the reply is used: no address, which ends like a refusal.
        TrailingCase{
            "AdmissionReadsWhole",
            {{test::kConfigPath,
              trailed({{"code", 200}, {"data", {{"assigned_vip", "10.8.0.5"}}}})}},
            Call::Connect,
            {{"success", false}, {"message", "未获取到有效的内网专属 VIP 地址，网关拒绝建立隧道"}}},
        // A block that the whole reply does not hold is no block: the heartbeats count as good.
        TrailingCase{"HeartbeatReadsWhole",
                     {{test::kHeartbeatPath, trailed({{"code", 403}, {"message", "封禁"}})}},
                     Call::ConnectAndHeartbeat,
                     {{"connected", true}, {"events", 0}}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorlin
