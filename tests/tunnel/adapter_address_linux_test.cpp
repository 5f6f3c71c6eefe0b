// The adapter's mask: the configured one unless the address's own network holds a LAN that is
// no more specific than it.

#include <gtest/gtest.h>

#include "tests/fakes/test_engine.h"
#include "tunnel/adapter_address.h"
#include "tunnel/lan_avoidance.h"

namespace quorlin::test {
namespace {

tunnel::LocalNetwork lan(const std::string& text, int prefixLength) {
    return tunnel::LocalNetwork{*tunnel::parseIPv4(text), prefixLength};
}

TEST(AdapterMask, HostMaskOnlyWhenTheAddressNetworkCapturesALocalNetwork) {
    struct Case {
        const char* name;
        std::string address;
        std::string mask;
        std::vector<tunnel::LocalNetwork> local;
        std::string expected;
        std::vector<std::string> logs;
    };
    const std::string avoided = "[Quorlin Route] lan-avoided 192.168.77.0/25 holds 192.168.77.5\n";
    for (const Case& c : {
             Case{"LANInsideTheNetwork",
                  "192.168.77.100",
                  "255.255.255.128",
                  {lan("10.1.1.1", 8), lan("192.168.77.5", 24)},
                  "255.255.255.255",
                  {avoided}},
             Case{"SameNetworkAsTheLAN",
                  "192.168.77.100",
                  "255.255.255.128",
                  {lan("192.168.77.5", 25)},
                  "255.255.255.255",
                  {avoided}},
             // The LAN's /24 is more specific than the adapter's /16: it keeps its hosts.
             Case{"MoreSpecificLANInsideKeepsTheMask",
                  "10.8.0.5",
                  "255.255.0.0",
                  {lan("10.8.3.15", 24)},
                  "255.255.0.0",
                  {}},
             Case{"LANBesideTheNetwork",
                  "192.168.77.200",
                  "255.255.255.128",
                  {lan("192.168.77.5", 24)},
                  "255.255.255.128",
                  {}},
             Case{"NoLocalAddresses", "10.8.0.5", "255.255.0.0", {}, "255.255.0.0", {}},
             Case{"HostMaskAlready",
                  "192.168.77.5",
                  "255.255.255.255",
                  {lan("192.168.77.5", 24)},
                  "255.255.255.255",
                  {}},
             Case{"UnreadableAddressKeepsTheMask",
                  "not-an-address",
                  "255.255.0.0",
                  {lan("10.8.0.1", 16)},
                  "255.255.0.0",
                  {}},
             Case{"UnreadableMaskIsKept",
                  "10.8.0.5",
                  "255.0.255.0",
                  {lan("10.8.0.1", 16)},
                  "255.0.255.0",
                  {}},
         }) {
        LogCapture log;
        EXPECT_EQ(tunnel::adapterMask(c.address, c.mask, c.local, testWording()), c.expected)
            << c.name;
        EXPECT_EQ(log.lines(), c.logs) << c.name;
    }
}

TEST(MaskLength, ContiguousMasksOnly) {
    EXPECT_EQ(tunnel::lengthOfMask("0.0.0.0"), 0);
    EXPECT_EQ(tunnel::lengthOfMask("255.255.254.0"), 23);
    EXPECT_EQ(tunnel::lengthOfMask("255.255.255.255"), 32);
    EXPECT_EQ(tunnel::lengthOfMask("255.0.255.0"), std::nullopt);
    EXPECT_EQ(tunnel::lengthOfMask("255.255"), std::nullopt);
}

}  // namespace
}  // namespace quorlin::test
