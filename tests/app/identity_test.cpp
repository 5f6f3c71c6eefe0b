/*
 * Checks how the machine identifier is put together from the host name and a network address, and
 * how the app reports it. The parameterised cases feed a fake host to the two functions directly;
 * the identifier is "UUID-", the host name's bytes in hex, a dash and the address. The later tests
 * start a whole app and show that an identifier in the config file takes the place of the computed
 * one, while the address is read from the host on request.
 */
#include <gtest/gtest.h>

#include "app/identity.h"
#include "tests/fakes/fake_host.h"
#include "tests/fakes/test_app.h"

namespace quorlin {
namespace {

using Bytes = std::vector<uint8_t>;

NetInterface link(const char* name, Bytes hw) {
    return NetInterface{0, name, std::move(hw), {}};
}

// One row of fake host data with the results expected from it. An empty optional stands for a
// query that failed, which is not the same as an empty host name.
struct IdentityCase {
    const char* name;
    std::optional<std::string> hostName;
    std::optional<std::vector<NetInterface>> interfaces;
    const char* mac;
    const char* identifier;
};

class Identity : public ::testing::TestWithParam<IdentityCase> {};

// Both functions read the same host, so the address inside the identifier must match the one
// returned alone.
TEST_P(Identity, DerivesAddressAndIdentifier) {
    test::FakeHostInfo host;
    host.name = GetParam().hostName;
    host.list = GetParam().interfaces;
    EXPECT_EQ(getFirstMACAddress(host), GetParam().mac);
    EXPECT_EQ(getMachineUUID(host), GetParam().identifier);
}

const Bytes kMac1{0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0x01};
// The bytes 02 and 00 show that each byte is written with two digits.
const Bytes kMac2{0x02, 0x00, 0x5e, 0x10, 0x00, 0xff};

// "PC1" is the bytes 50 43 31, hence 504331; other names go by their UTF-8 bytes. An address
// counts only if it is six bytes long, so lo and the 20-byte ib0 are skipped and tap wins over
// eth0 by list order. A list with no such address gives one fixed fallback, and a failed listing
// gives all zeros. The row name becomes the test name, so it may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, Identity,
    ::testing::Values(IdentityCase{"HostNameAsHex",
                                   "PC1",
                                   {{link("eth0", kMac1)}},
                                   "aa:bb:cc:dd:ee:01",
                                   "UUID-504331-aa:bb:cc:dd:ee:01"},
                      IdentityCase{"NonAsciiHostNameBytes",
                                   "主机",
                                   {{link("eth0", kMac1)}},
                                   "aa:bb:cc:dd:ee:01",
                                   "UUID-e4b8bbe69cba-aa:bb:cc:dd:ee:01"},
                      IdentityCase{"EmptyHostName",
                                   "",
                                   {{link("eth0", kMac1)}},
                                   "aa:bb:cc:dd:ee:01",
                                   "UUID--aa:bb:cc:dd:ee:01"},
                      IdentityCase{"UnreadableHostNameCountsAsEmpty",
                                   std::nullopt,
                                   {{link("eth0", kMac1)}},
                                   "aa:bb:cc:dd:ee:01",
                                   "UUID--aa:bb:cc:dd:ee:01"},
                      IdentityCase{"FirstSixByteAddressWins",
                                   "PC1",
                                   {{link("lo", {}), link("ib0", Bytes(20, 0x11)),
                                     link("tap", kMac2), link("eth0", kMac1)}},
                                   "02:00:5e:10:00:ff",
                                   "UUID-504331-02:00:5e:10:00:ff"},
                      IdentityCase{"NoSixByteAddressGivesFallback",
                                   "PC1",
                                   {{link("lo", {}), link("ip6tnl", Bytes(16, 0x01))}},
                                   "3C:7C:3F:89:12:0A",
                                   "UUID-504331-3C:7C:3F:89:12:0A"},
                      IdentityCase{"EnumerationFailure", "PC1", std::nullopt, "00:00:00:00:00:00",
                                   "UUID-504331-00:00:00:00:00:00"}),
    [](const auto& info) { return info.param.name; });

TEST(SystemInfo, ReportsTheLoadedIdentifierAndAFreshAddress) {
    test::TestApp t;
    t.dir.write(kConfigFileName, R"({"device_uuid": "UUID-from-file"})");
    auto app = t.start();
    // Changed after the start on purpose: the new address must show in mac, while the identifier
    // stays as loaded.
    t.host.list = std::vector<NetInterface>{link("eth1", kMac2)};

    Json info = app->GetSystemInfo();
    EXPECT_EQ(info["device_uuid"], "UUID-from-file");
    EXPECT_EQ(info["mac"], "02:00:5e:10:00:ff");
    EXPECT_EQ(info["hostname"], "PC1");
    // Exactly four keys: device_uuid, mac, hostname and os.
    EXPECT_EQ(info.size(), 4u);
    EXPECT_NE(info["os"].get<std::string>().find(" ("), std::string::npos);
}

TEST(SystemInfo, NoFileGivesTheComputedIdentifier) {
    test::TestApp t;
    // An unreadable host name leaves nothing between the two dashes of the identifier, and is
    // reported as an empty string.
    t.host.name = std::nullopt;
    auto app = t.start();
    EXPECT_EQ(app->GetSystemInfo()["device_uuid"], "UUID--aa:bb:cc:dd:ee:01");
    EXPECT_EQ(app->GetSystemInfo()["hostname"], "");
}

}  // namespace
}  // namespace quorlin
