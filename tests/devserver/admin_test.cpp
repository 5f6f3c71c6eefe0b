#include "devserver/peer_address.h"
#include "tests/devserver/server_fixture.h"

namespace quorlin::devserver::test {
namespace {

using Admin = ServerFixture;

TEST(AdminPeer, OnlyThisMachineCounts) {
    struct Case {
        const char* address;
        bool loopback;
    };
    for (auto c :
         {Case{"127.0.0.1", true}, Case{"127.8.9.10", true}, Case{"::1", true},
          Case{"::ffff:127.0.0.1", true}, Case{"10.8.0.10", false}, Case{"::ffff:10.8.0.10", false},
          Case{"0.0.0.0", false}, Case{"fe80::1", false}}) {
        EXPECT_EQ(isLoopbackPeer(net::ip::make_address(c.address)), c.loopback) << c.address;
    }
}

TEST_F(Admin, RefusesRequestsMadeOnBehalfOfAWebPage) {
    auto fromPage =
        httpRequest(port(), http::verb::post, "/admin/block", Json{{"device_uuid", "x"}}.dump(),
                    {{"Origin", "http://127.0.0.1:5173"}, {"Content-Type", "application/json"}});
    EXPECT_EQ(fromPage.status, 403);
    EXPECT_TRUE(fromPage.header("Access-Control-Allow-Origin").empty());
    EXPECT_EQ(login(loginBody("demouser", kDemoPassword, "x")).json.value("code", 0), 200)
        << "the device was not blocked";
    EXPECT_EQ(get(port(), "/admin/devices").status, 200) << "a loopback tool is served";
}

TEST_F(Admin, ListsDevicesAndBlocksThemByAddressOrHardwareAddress) {
    auto a = signIn("uuid-a");
    auto b = signIn("uuid-b");
    EXPECT_EQ(admin("block", {{"vip", a.vip}}).json["data"]["vips"], Json::array({a.vip}));
    auto devices = get(port(), "/admin/devices").json["data"];
    ASSERT_EQ(devices.size(), 2u);
    for (const auto& d : devices) {
        EXPECT_EQ(d["blocked"], d["vip"] == a.vip) << d.dump();
        EXPECT_EQ(d["username"], "demouser");
    }
    // Both signed in with the same hardware address.
    auto byMac = admin("unblock", {{"mac", "02:00:00:00:00:01"}});
    EXPECT_EQ(byMac.json["data"]["vips"].size(), 2u);
    EXPECT_EQ(admin("block", {{"vip", "10.8.99.99"}}).status, 404) << "an address nobody holds";
    EXPECT_EQ(admin("block", Json::object()).status, 404) << "no device named";
    EXPECT_EQ(admin("block", {{"vip", 5}}).status, 400);
    EXPECT_EQ(admin("nonsense").status, 404);
}

}  // namespace
}  // namespace quorlin::devserver::test
