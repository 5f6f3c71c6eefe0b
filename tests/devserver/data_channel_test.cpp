#include <algorithm>
#include <thread>

#include "devserver/ipv4_packet.h"
#include "tests/devserver/packet_bytes.h"
#include "tests/devserver/server_fixture.h"

namespace quorlin::devserver::test {
namespace {

void putAddress(std::vector<uint8_t>& b, size_t at, const std::string& dotted) {
    put32(b, at, *parseIpv4Address(dotted));
}

// An IPv4 packet of `protocol` with `payload`; for ICMP the payload is the whole ICMP message.
std::vector<uint8_t> ipPacket(const std::string& src, const std::string& dst, uint8_t protocol,
                              std::vector<uint8_t> payload) {
    std::vector<uint8_t> p(20);
    p[0] = 0x45;
    p[8] = 64;
    p[9] = protocol;
    putAddress(p, 12, src);
    putAddress(p, 16, dst);
    p.insert(p.end(), payload.begin(), payload.end());
    put16(p, 2, static_cast<uint16_t>(p.size()));
    put16(p, 10, sum16(p, 0, 20));
    return p;
}

std::vector<uint8_t> echoRequest(const std::string& src, const std::string& dst, uint16_t seq,
                                 std::string text = "quorlin-echo-payload") {
    std::vector<uint8_t> icmp = {8, 0, 0, 0, 0x51, 0x4c, 0, 0};
    put16(icmp, 6, seq);
    icmp.insert(icmp.end(), text.begin(), text.end());
    put16(icmp, 2, sum16(icmp, 0, icmp.size()));
    return ipPacket(src, dst, 1, icmp);
}

// Every case on one serving thread (connections without strands) and on several.
class DataChannel : public ServerFixture, public ::testing::WithParamInterface<int> {
  protected:
    void SetUp() override {
        serverThreads_ = GetParam();
        ServerFixture::SetUp();
    }
    std::string target(const SignedIn& s, const std::string& uuid) {
        return "/api/v1/client/tunnel-ws?vip=" + s.vip + "&uuid=" + uuid +
               "&token=" + queryEscape(s.token);
    }
    // A connected client, and proof that the server has it in its table.
    void open(WsClient& ws, const SignedIn& s, const std::string& uuid) {
        ASSERT_TRUE(ws.connect(port(), target(s, uuid))) << ws.status();
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < until) {
            auto list = get(port(), "/admin/channels").json["data"];
            if (std::find(list.begin(), list.end(), s.vip) != list.end())
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        FAIL() << "channel of " << s.vip << " never registered";
    }
};

TEST_P(DataChannel, RefusesABadTokenWith401AndAForeignAddressWith403) {
    auto s = signIn("uuid-ws");
    WsClient badToken;
    EXPECT_FALSE(badToken.connect(
        port(), "/api/v1/client/tunnel-ws?vip=" + s.vip + "&uuid=uuid-ws&token=wrong"));
    EXPECT_EQ(badToken.status(), 401);
    WsClient noToken;
    EXPECT_FALSE(
        noToken.connect(port(), "/api/v1/client/tunnel-ws?vip=" + s.vip + "&uuid=uuid-ws"));
    EXPECT_EQ(noToken.status(), 401);
    WsClient otherVip;
    EXPECT_FALSE(otherVip.connect(
        port(), "/api/v1/client/tunnel-ws?vip=10.8.0.200&uuid=uuid-ws&token=" + s.token));
    EXPECT_EQ(otherVip.status(), 403);
    ASSERT_EQ(admin("block", {{"device_uuid", "uuid-ws"}}).json.value("code", 0), 200);
    WsClient blocked;
    EXPECT_FALSE(blocked.connect(port(), target(s, "uuid-ws")));
    EXPECT_EQ(blocked.status(), 403);
}

TEST_P(DataChannel, RefusesUpgradesWith503WhileToldToAndAcceptsThemAfter) {
    auto s = signIn("uuid-refuse");
    ASSERT_EQ(admin("channels/refuse").json.value("code", 0), 200);
    WsClient refused;
    EXPECT_FALSE(refused.connect(port(), target(s, "uuid-refuse")));
    EXPECT_EQ(refused.status(), 503);
    ASSERT_EQ(admin("channels/accept").json.value("code", 0), 200);
    WsClient accepted;
    ASSERT_NO_FATAL_FAILURE(open(accepted, s, "uuid-refuse"));
}

TEST_P(DataChannel, AnswersAPingToTheGatewayWithACorrectEchoReply) {
    auto s = signIn("uuid-ping");
    WsClient ws;
    ASSERT_NO_FATAL_FAILURE(open(ws, s, "uuid-ping"));
    auto request = echoRequest(s.vip, "10.8.0.1", 9);
    ASSERT_TRUE(ws.sendBinary(request));
    auto reply = ws.read();
    ASSERT_TRUE(reply);
    ASSERT_TRUE(reply->binary);
    const auto& r = reply->data;
    ASSERT_EQ(r.size(), request.size());
    EXPECT_EQ(r[0], 0x45);
    EXPECT_EQ(sum16(r, 0, 20), 0) << "IP header checksum";
    EXPECT_EQ(sum16(r, 20, r.size()), 0) << "ICMP checksum";
    EXPECT_EQ(r[9], 1);
    EXPECT_EQ(r[20], 0) << "echo reply";
    EXPECT_TRUE(std::equal(r.begin() + 12, r.begin() + 16, request.begin() + 16)) << "from gateway";
    EXPECT_TRUE(std::equal(r.begin() + 16, r.begin() + 20, request.begin() + 12)) << "to sender";
    EXPECT_TRUE(std::equal(r.begin() + 24, r.end(), request.begin() + 24))
        << "identifier, sequence and payload";
}

// Far more than one socket read of the server's holds, so messages straddle its reads.
TEST_P(DataChannel, AnswersAFloodOfPingsEveryOneInOrder) {
    auto s = signIn("uuid-flood");
    WsClient ws;
    ASSERT_NO_FATAL_FAILURE(open(ws, s, "uuid-flood"));
    constexpr uint16_t kCount = 600;
    for (uint16_t seq = 0; seq < kCount; ++seq) {
        std::string payload(1000 + seq % 377, static_cast<char>('a' + seq % 26));
        ASSERT_TRUE(ws.sendBinary(echoRequest(s.vip, "10.8.0.1", seq, payload)));
    }
    for (uint16_t seq = 0; seq < kCount; ++seq) {
        auto reply = ws.read();
        ASSERT_TRUE(reply) << "reply " << seq << " missing";
        const auto& r = reply->data;
        ASSERT_EQ(r.size(), 28 + 1000 + seq % 377u);
        EXPECT_EQ((r[26] << 8) | r[27], seq);
        EXPECT_EQ(r.back(), 'a' + seq % 26);
    }
}

TEST_P(DataChannel, RelaysBetweenClientsByDestinationAndDropsForgedSources) {
    auto a = signIn("uuid-a");
    auto b = signIn("uuid-b");
    WsClient wa, wb;
    ASSERT_NO_FATAL_FAILURE(open(wa, a, "uuid-a"));
    ASSERT_NO_FATAL_FAILURE(open(wb, b, "uuid-b"));
    std::vector<uint8_t> udp(1480 - 20, 0x5a);  // a full-size packet
    auto forged = ipPacket("10.8.0.250", b.vip, 17, {1, 2, 3, 4, 5, 6, 7, 8});
    auto genuine = ipPacket(a.vip, b.vip, 17, udp);
    ASSERT_TRUE(wa.sendBinary(forged));
    ASSERT_TRUE(wa.sendBinary(genuine));
    auto got = wb.read();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->data, genuine) << "the forged packet was not delivered first";
}

TEST_P(DataChannel, SurvivesGarbageAndAnswersPingFrames) {
    auto s = signIn("uuid-junk");
    WsClient ws;
    ASSERT_NO_FATAL_FAILURE(open(ws, s, "uuid-junk"));
    ASSERT_TRUE(ws.sendText("{\"hello\": 1}"));
    ASSERT_TRUE(ws.sendBinary({}));
    ASSERT_TRUE(ws.sendBinary({0xde, 0xad, 0xbe, 0xef}));
    ASSERT_TRUE(ws.sendBinary(std::vector<uint8_t>(30, 0x45)));  // IPv4-looking, bad checksum
    ASSERT_TRUE(ws.ping("keepalive"));
    ASSERT_TRUE(ws.sendBinary(echoRequest(s.vip, "10.8.0.1", 1)));
    auto reply = ws.read();
    ASSERT_TRUE(reply) << "the channel still relays after the garbage";
    EXPECT_EQ(reply->data[20], 0);
    EXPECT_TRUE(ws.gotPong());

    // A peer that speaks no WebSocket at all after the upgrade.
    std::string upgrade =
        "GET " + target(s, "uuid-junk") +
        " HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n" +
        std::string(200, '\xff');
    EXPECT_NE(rawExchange(port(), upgrade).find("101"), std::string::npos);
    EXPECT_EQ(get(port(), "/api/v1/client/gateways").status, 200) << "the server is still up";
}

TEST_P(DataChannel, AssemblesAFragmentedPacketAndEndsOnAnOversizedMessage) {
    auto s = signIn("uuid-frag");
    WsClient ws;
    ASSERT_NO_FATAL_FAILURE(open(ws, s, "uuid-frag"));
    auto request = echoRequest(s.vip, "10.8.0.1", 9, std::string(1400, 'q'));
    std::vector<std::vector<uint8_t>> parts{{request.begin(), request.begin() + 1},
                                            {request.begin() + 1, request.begin() + 700},
                                            {request.begin() + 700, request.end()}};
    ASSERT_TRUE(ws.sendFragmented(parts));
    auto reply = ws.read();
    ASSERT_TRUE(reply) << "the three fragments made one packet";
    EXPECT_EQ(reply->data.size(), request.size());
    EXPECT_EQ(reply->data[20], 0) << "echo reply";

    ASSERT_TRUE(ws.sendBinary(std::vector<uint8_t>(70000, 0x45)));
    EXPECT_TRUE(ws.waitForEnd());
    EXPECT_EQ(ws.closeCode(), 1009) << "message too big";
}

TEST_P(DataChannel, AnswersBrokenAndClosingFramesWithTheRightCloseStatus) {
    // Frames sent in one go with the upgrade request; a zero mask leaves payloads as written.
    struct Case {
        const char* what;
        std::string frame;
        std::string closeReply;
    };
    const Case cases[] = {
        {"unmasked frame", std::string("\x82\x02\x45\x00", 4), std::string("\x88\x02\x03\xea", 4)},
        {"close with half a status code", std::string("\x88\x81\0\0\0\0\x03", 7),
         std::string("\x88\x02\x03\xea", 4)},
        {"close with status 4000", std::string("\x88\x82\0\0\0\0\x0f\xa0", 8),
         std::string("\x88\x02\x0f\xa0", 4)},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string uuid = "uuid-frames-" + std::to_string(n++);
        auto s = signIn(uuid);
        std::string upgrade =
            "GET " + target(s, uuid) +
            " HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n" +
            c.frame;
        auto answer = rawExchange(port(), upgrade);
        EXPECT_NE(answer.find("101"), std::string::npos) << c.what;
        EXPECT_NE(answer.find(c.closeReply), std::string::npos) << c.what;
    }
}

TEST_P(DataChannel, HonoursACloseFrameAndForgetsTheChannel) {
    auto s = signIn("uuid-bye");
    WsClient ws;
    ASSERT_NO_FATAL_FAILURE(open(ws, s, "uuid-bye"));
    EXPECT_TRUE(ws.closeHandshake());
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!get(port(), "/admin/channels").json["data"].empty() &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(get(port(), "/admin/channels").json["data"].empty());
}

TEST_P(DataChannel, AdminDropEndsEveryChannel) {
    for (const char* mode : {"close", "reset"}) {
        auto s = signIn(std::string("uuid-drop-") + mode);
        WsClient ws;
        ASSERT_NO_FATAL_FAILURE(open(ws, s, std::string("uuid-drop-") + mode));
        auto dropped = admin("channels/drop", {{"mode", mode}});
        EXPECT_EQ(dropped.json["data"]["dropped"], 1) << mode;
        EXPECT_TRUE(ws.waitForEnd()) << mode;
    }
    EXPECT_EQ(admin("channels/drop", {{"mode", "explode"}}).status, 400);
}

TEST_P(DataChannel, AcceptsTheDoubledSlashOfAServerUrlWithATrailingSlash) {
    auto s = signIn("uuid-slash");
    WsClient ws;
    ASSERT_TRUE(ws.connect(port(), "/" + target(s, "uuid-slash"))) << ws.status();
    ASSERT_TRUE(ws.sendBinary(echoRequest(s.vip, "10.8.0.1", 3)));
    EXPECT_TRUE(ws.read());
}

TEST_P(DataChannel, ASecondChannelForTheSameAddressReplacesTheFirst) {
    auto s = signIn("uuid-twice");
    WsClient first, second;
    ASSERT_NO_FATAL_FAILURE(open(first, s, "uuid-twice"));
    ASSERT_TRUE(second.connect(port(), target(s, "uuid-twice")));
    EXPECT_TRUE(first.waitForEnd());
    ASSERT_TRUE(second.sendBinary(echoRequest(s.vip, "10.8.0.1", 2)));
    EXPECT_TRUE(second.read());
}

INSTANTIATE_TEST_SUITE_P(Threads, DataChannel, ::testing::Values(1, 2),
                         [](const auto& info) { return std::to_string(info.param); });

}  // namespace
}  // namespace quorlin::devserver::test
