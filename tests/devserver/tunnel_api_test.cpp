/*
 * Drives the client's tunnel endpoints over HTTP: gateways, resources, admission, heartbeats,
 * disconnect notices, flow reports and cross-origin headers. Several tests first change the
 * server's state through its admin calls, such as blocking a device or silencing heartbeats, then
 * look at how the client endpoints answer. Others send reports and read them back from the admin
 * logs by index, so the order of the requests is part of the test. The exact log sizes also need
 * logs that start empty.
 */
#include "tests/devserver/server_fixture.h"

namespace quorlin::devserver::test {
namespace {

using TunnelApi = ServerFixture;

Headers bearer(const std::string& token) {
    return {{"Authorization", "Bearer " + token}};
}

TEST_F(TunnelApi, GatewaysCarryWhatTheDashboardReadsWithOneMaster) {
    auto reply = get(port(), "/api/v1/client/gateways");
    ASSERT_EQ(reply.status, 200);
    const Json& list = reply.json["data"];
    ASSERT_GE(list.size(), 2u);
    // Sums the flags instead of stopping at the first master, so that two masters fail the test as
    // surely as none.
    int masters = 0;
    for (const auto& g : list) {
        for (const char* key : {"id", "name", "region", "public_ip", "protocol"}) {
            EXPECT_TRUE(g.contains(key)) << key;
        }
        EXPECT_TRUE(g["listen_port"].is_number());
        EXPECT_TRUE(g["cpu"].is_number());
        masters += g["is_master"].get<bool>() ? 1 : 0;
    }
    EXPECT_EQ(masters, 1);
}

TEST_F(TunnelApi, ResourcesForAValidTokenOrTheSavedAccountOnly) {
    auto s = signIn();
    struct Case {
        const char* name;
        std::string target;
        Headers headers;
        int status;
    };
    // The account number alone is enough when no token is sent, but a token that is sent must
    // hold: "bad token" names the same saved account and still gets 401. When the query and the
    // header both carry a token, the two have to agree.
    const Case cases[] = {
        {"token twice", "/api/v1/client/resources?emp_no=E-10088&token=" + s.token, bearer(s.token),
         200},
        {"saved account before sign-in", "/api/v1/client/resources?emp_no=E-10088", {}, 200},
        {"unknown account", "/api/v1/client/resources?emp_no=E-99999", {}, 401},
        {"no account", "/api/v1/client/resources?emp_no=", {}, 401},
        {"bad token", "/api/v1/client/resources?emp_no=E-10088&token=nope", {}, 401},
        {"tokens that disagree", "/api/v1/client/resources?emp_no=E-10088&token=" + s.token,
         bearer("other"), 401},
    };
    for (const auto& c : cases) {
        auto reply = get(port(), c.target, c.headers);
        EXPECT_EQ(reply.status, c.status) << c.name;
        if (c.status == 200) {
            EXPECT_GE(reply.json["data"].size(), 9u) << c.name;
        } else {
            // A refusal must not carry the list along with its 401.
            EXPECT_FALSE(reply.json.contains("data")) << c.name;
        }
    }
}

TEST_F(TunnelApi, AdmissionGivesTheDevicesAddressAndNetworkSettings) {
    // The token is tied to this device uuid, so the admission request below has to repeat it. The
    // colons of the MAC address travel as %3A in the query.
    auto s = signIn("uuid-adm");
    auto reply =
        get(port(),
            "/api/v1/client/config?mac=02%3A00%3A00%3A00%3A00%3A01&uuid=uuid-adm&token=" + s.token,
            bearer(s.token));
    ASSERT_EQ(reply.status, 200) << reply.body;
    const Json& d = reply.json["data"];
    EXPECT_EQ(d["assigned_vip"], s.vip);
    EXPECT_EQ(d["subnet_mask"], "255.255.0.0");
    EXPECT_EQ(d["mtu"], 1420);
    EXPECT_EQ(d["routes"], Json::array({"10.8.0.0/16"}));
    EXPECT_FALSE(d["dns_servers"].empty());
    EXPECT_EQ(d["gateway_ip"], "127.0.0.1");
    EXPECT_TRUE(d["gateway_port"].is_number_integer());
    EXPECT_EQ(d["gateway_vip"], "10.8.0.1");
}

TEST_F(TunnelApi, AdmissionRefusals) {
    // The two 401 cases run before the block, while the device is still in good standing, so the
    // missing or mismatched token is the sole reason for them. After the block the same device
    // with its own valid token gets 403.
    auto s = signIn("uuid-adm");
    EXPECT_EQ(get(port(), "/api/v1/client/config?mac=m&uuid=uuid-adm").status, 401) << "no token";
    EXPECT_EQ(get(port(), "/api/v1/client/config?uuid=other&token=" + s.token).status, 401)
        << "token of another device";
    ASSERT_EQ(admin("block", {{"vip", s.vip}}).json.value("code", 0), 200);
    auto blocked = get(port(), "/api/v1/client/config?mac=m&uuid=uuid-adm&token=" + s.token);
    EXPECT_EQ(blocked.status, 403);
    EXPECT_EQ(blocked.json.value("code", 0), 403);
    // The message has to contain the Chinese word for "blocked"; the status and the code in the
    // body both say 403.
    EXPECT_NE(blocked.json.value("message", "").find("阻断"), std::string::npos);
}

// `tx_bytes` is derived by integer division, so a beat with rx 100 reports tx 50, which the log
// check below relies on. An empty `uuid` leaves the address as the one thing that tells devices
// apart, since the other identifiers are fixed.
Json heartbeatBody(const std::string& uuid, const std::string& vip, int64_t rx) {
    return Json{{"device_uuid", uuid}, {"device_id", "dev-0001"}, {"mac", "m"},
                {"vip", vip},          {"rx_bytes", rx},          {"tx_bytes", rx / 2}};
}

TEST_F(TunnelApi, HeartbeatTurns403OnceTheDeviceIsBlockedAndBackAfterUnblock) {
    auto s = signIn("uuid-hb");
    auto beat = [&](int64_t rx) {
        return postJson(port(), "/api/v1/client/heartbeat", heartbeatBody("uuid-hb", s.vip, rx));
    };
    auto good = beat(100);
    EXPECT_EQ(good.status, 200);
    EXPECT_EQ(good.json.value("code", 0), 200);
    // Blocks by uuid here, where the admission test blocks by address; the admin call takes
    // either.
    ASSERT_EQ(admin("block", {{"device_uuid", "uuid-hb"}}).json.value("code", 0), 200);
    auto blocked = beat(200);
    EXPECT_EQ(blocked.status, 403);
    EXPECT_EQ(blocked.json.value("code", 0), 403);
    EXPECT_NE(blocked.json.value("message", "").find("阻断"), std::string::npos);
    // The page's own heartbeat names the device by address alone, and is refused as well.
    auto byVip = postJson(port(), "/api/v1/client/heartbeat", heartbeatBody("", s.vip, 0));
    EXPECT_EQ(byVip.status, 403);
    ASSERT_EQ(admin("unblock", {{"device_uuid", "uuid-hb"}}).json.value("code", 0), 200);
    EXPECT_EQ(beat(300).status, 200);

    // Refused beats are logged too: entries 0 to 3 are the beats with rx 100, 200, 0 (by address)
    // and 300. A beat added above shifts these indexes.
    auto log = get(port(), "/admin/heartbeats").json["data"];
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0]["rx_bytes"], 100);
    EXPECT_EQ(log[0]["tx_bytes"], 50);
    EXPECT_EQ(log[1]["blocked"], true);
    EXPECT_EQ(log[3]["device_uuid"], "uuid-hb");
}

TEST_F(TunnelApi, StoppedHeartbeatsGetNoAnswerUntilResumed) {
    // Stopping makes the server swallow heartbeats, not refuse them: the request below gets no
    // reply within its 700 ms limit, which the test waits out in full. Resuming must come before
    // the second beat, or that one would go unanswered as well.
    ASSERT_EQ(admin("heartbeats/stop").json.value("code", 0), 200);
    auto silent =
        httpRequest(port(), http::verb::post, "/api/v1/client/heartbeat",
                    heartbeatBody("u", "10.8.0.10", 1).dump(),
                    {{"Content-Type", "application/json"}}, std::chrono::milliseconds(700));
    EXPECT_FALSE(silent.answered);
    ASSERT_EQ(admin("heartbeats/resume").json.value("code", 0), 200);
    EXPECT_EQ(
        postJson(port(), "/api/v1/client/heartbeat", heartbeatBody("u", "10.8.0.10", 1)).status,
        200);
    auto log = get(port(), "/admin/heartbeats").json["data"];
    // The silent beat was received and recorded, with `answered` false, so the log tells a
    // swallowed beat from one that never arrived.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]["answered"], false);
    EXPECT_EQ(log[1]["answered"], true);
}

TEST_F(TunnelApi, DisconnectNoticesAreKept) {
    Json notice{{"device_uuid", "u1"}, {"mac", "m1"}, {"vip", "10.8.0.10"}};
    EXPECT_EQ(postJson(port(), "/api/v1/client/disconnect", notice).status, 200);
    // A server URL stored with a trailing "/" doubles the slash in front of the path.
    EXPECT_EQ(postJson(port(), "//api/v1/client/disconnect", notice).status, 200);
    auto log = get(port(), "/admin/disconnects").json["data"];
    // Two entries show that the doubled slash reached the same handler and did not just get a 200.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]["device_uuid"], "u1");
    EXPECT_EQ(log[0]["vip"], "10.8.0.10");
}

TEST_F(TunnelApi, FlowReportsAreKeptAndDeniedDestinationsGet403) {
    struct Case {
        const char* dst;
        int port;
        int status;
    };
    // The last two rows share a host and differ in port, so a rule that ignored the port would
    // fail one of them. The order matters: the log checks below read rows 1 and 3.
    const Case cases[] = {{"10.8.1.10", 443, 200},  // allowed
                          {"10.8.9.77", 443, 403},  // whole network denied
                          {"10.8.2.5", 3306, 403},  // one port of one host denied
                          {"10.8.2.5", 22, 200}};   // other ports of that host allowed
    for (const auto& c : cases) {
        Json body{{"device_uuid", "u"}, {"mac", "m"},         {"vip", "10.8.0.10"},
                  {"dst_ip", c.dst},    {"dst_port", c.port}, {"protocol", "TCP"}};
        EXPECT_EQ(postJson(port(), "/api/v1/client/outbound-flow", body).status, c.status)
            << c.dst << ":" << c.port;
    }
    auto log = get(port(), "/admin/flows").json["data"];
    // Denied flows are kept beside the allowed ones, marked by `denied`.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1]["dst_ip"], "10.8.9.77");
    EXPECT_EQ(log[1]["denied"], true);
    EXPECT_EQ(log[3]["dst_port"], 22);
    EXPECT_EQ(log[3]["denied"], false);
}

TEST_F(TunnelApi, CrossOriginPreflightAndAnswersCarryTheHeaders) {
    // A browser sends this OPTIONS request by itself before a cross-origin POST with a JSON body,
    // and drops the POST if the answer does not allow the method and the header.
    auto preflight = httpRequest(port(), http::verb::options, "/api/v1/client/heartbeat", "",
                                 {{"Origin", "quorlin://app"},
                                  {"Access-Control-Request-Method", "POST"},
                                  {"Access-Control-Request-Headers", "content-type"}});
    EXPECT_EQ(preflight.status, 204);
    EXPECT_EQ(preflight.header("Access-Control-Allow-Origin"), "*");
    EXPECT_NE(preflight.header("Access-Control-Allow-Methods").find("POST"), std::string::npos);
    EXPECT_NE(preflight.header("Access-Control-Allow-Headers").find("Content-Type"),
              std::string::npos);
    // The preflight alone is not enough: without the origin header on the real answer, the page's
    // script could not read it.
    for (const char* path : {"/api/v1/client/heartbeat", "/api/v1/client/disconnect"}) {
        auto reply = postJson(port(), path, heartbeatBody("u", "10.8.0.10", 0),
                              {{"Origin", "quorlin://app"}});
        EXPECT_EQ(reply.status, 200) << path;
        EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), "*") << path;
    }
}

}  // namespace
}  // namespace quorlin::devserver::test
