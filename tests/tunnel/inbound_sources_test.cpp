// The checks for packets from the gateway: which sources a configuration allows, what a
// message must be to count as an IPv4 packet, which destinations it may have, and which ICMP
// errors pass whatever their source.

#include "tunnel/inbound_sources.h"

#include <gtest/gtest.h>

#include "tests/support/ipv4_test_packet.h"
#include "tunnel/config.h"

namespace quorlin::test {
namespace {

using tunnel::AllowedSources;
using tunnel::allowedSourcesFor;
using tunnel::checkInboundPacket;
using tunnel::InboundVerdict;

struct SourceCase {
    const char* name;
    std::vector<std::string> routes;
    std::string vip;
    std::string mask;
    std::vector<std::string> allowed;
    std::vector<std::string> refused;
};

void PrintTo(const SourceCase& c, std::ostream* out) {
    *out << c.name;
}

class SourcesOfAConfiguration : public ::testing::TestWithParam<SourceCase> {};

TEST_P(SourcesOfAConfiguration, AllowExactlyThePrefixesAndTheAddressSubnet) {
    tunnel::Config cfg;
    cfg.routes = GetParam().routes;
    cfg.address = GetParam().vip;
    cfg.subnetMask = GetParam().mask;
    AllowedSources allowed = allowedSourcesFor(cfg);
    for (const auto& address : GetParam().allowed)
        EXPECT_TRUE(allowed.contains(ipv4Of(address))) << address;
    for (const auto& address : GetParam().refused)
        EXPECT_FALSE(allowed.contains(ipv4Of(address))) << address;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SourcesOfAConfiguration,
    ::testing::Values(
        SourceCase{"SplitTunnel",
                   {"10.20.0.0/16", "172.16.5.9/24"},
                   "10.8.0.5",
                   "255.255.0.0",
                   {"10.20.0.0", "10.20.255.255", "172.16.5.0", "172.16.5.255", "10.8.0.1",
                    "10.8.255.255"},
                   {"8.8.8.8", "192.168.1.1", "10.21.0.0", "10.19.255.255", "172.16.6.0",
                    "10.9.0.0", "0.0.0.0", "255.255.255.255"}},
        SourceCase{"EmptyRoutesStandForTheDefaultPrefix",
                   {},
                   "",
                   "255.255.255.0",
                   {"10.8.0.1", "10.8.77.1"},
                   {"10.9.0.1", "192.168.1.1"}},
        SourceCase{"DefaultAddressAndMaskWhenEmpty",
                   {"10.30.0.0/16"},
                   "",
                   "",
                   {"10.8.0.9", "10.8.255.1", "10.30.1.1"},
                   {"10.9.0.9"}},
        SourceCase{"FullTunnel",
                   {"10.20.0.0/16", "0.0.0.0/0"},
                   "10.8.0.5",
                   "255.255.0.0",
                   {"0.0.0.0", "8.8.8.8", "192.168.1.1", "255.255.255.255"},
                   {}},
        SourceCase{"TwoHalvesMakeAFullTunnel",
                   {"128.0.0.0/1", "0.0.0.0/1"},
                   "10.8.0.5",
                   "255.255.0.0",
                   {"0.0.0.0", "127.255.255.255", "128.0.0.0", "255.255.255.255"},
                   {}},
        SourceCase{"HostRoutesAndOverlaps",
                   {"10.1.2.3/32", "10.1.2.4/32", "10.0.0.0/8", "10.5.0.0/16", "11.0.0.0/8"},
                   "192.0.2.10",
                   "255.255.255.255",
                   {"10.1.2.3", "10.255.255.255", "11.0.0.0", "11.255.255.255", "192.0.2.10"},
                   {"9.255.255.255", "12.0.0.0", "192.0.2.11", "192.0.2.9"}},
        SourceCase{"TextsThatAreNoPrefixAddNothing",
                   {"", "10.40.0.0", "10.41.0.0/33", "10.42.0.0/-1", "10.43.0.0/16x",
                    "010.44.0.0/16", "10.45.0/16", "10.46.0.0.0/16", "256.1.1.1/8", " 10.47.0.0/16",
                    "10.48.0.0/016", "10.49.0.0/"},
                   "10.8.0.5",
                   "255.255.255.0",
                   {"10.8.0.200"},
                   {"10.40.0.1", "10.41.0.1", "10.42.0.1", "10.43.0.1", "10.44.0.1", "8.44.0.1",
                    "10.45.0.1", "10.46.0.1", "10.47.0.1", "10.48.0.1", "10.49.0.1", "10.8.1.1",
                    "0.0.0.0"}},
        SourceCase{"UnreadableMaskKeepsTheAddressAlone",
                   {"10.20.0.0/16"},
                   "10.8.0.5",
                   "not a mask",
                   {"10.8.0.5"},
                   {"10.8.0.4", "10.8.0.6"}}),
    [](const auto& info) { return info.param.name; });

TEST(InboundPacket, NothingIsAllowedByAnEmptySet) {
    EXPECT_FALSE(AllowedSources().contains(0));
    EXPECT_FALSE(AllowedSources().contains(ipv4Of("10.8.0.1")));
}

struct PacketCase {
    const char* name;
    std::vector<uint8_t> bytes;
    InboundVerdict verdict;
};

std::vector<uint8_t> edited(std::vector<uint8_t> packet, size_t at, uint8_t value) {
    packet.at(at) = value;
    return packet;
}

std::vector<uint8_t> fromBehind(size_t size) {
    return ipv4Packet(size, "10.20.1.2", "10.8.0.5");
}

TEST(InboundPacket, VerdictPerMessage) {
    std::vector<uint8_t> withOptions = fromBehind(64);
    withOptions[0] = 0x4F;  // a 60-byte header
    std::vector<uint8_t> padded = fromBehind(64);
    padded[3] = 60;  // four bytes of padding after the packet
    const std::vector<PacketCase> cases = {
        {"Smallest", fromBehind(20), InboundVerdict::Deliver},
        {"Largest", fromBehind(65535), InboundVerdict::Deliver},
        {"WithOptions", withOptions, InboundVerdict::Deliver},
        {"TrailingPadding", padded, InboundVerdict::Deliver},
        {"PublicSource", ipv4Packet(40, "8.8.8.8", "10.8.0.5"), InboundVerdict::ForeignSource},
        {"LanSource", ipv4Packet(40, "192.168.1.1", "10.8.0.5"), InboundVerdict::ForeignSource},
        {"Empty", {}, InboundVerdict::NotIPv4},
        {"NineteenBytes", std::vector<uint8_t>(19, 0x45), InboundVerdict::NotIPv4},
        {"IPv6", edited(fromBehind(60), 0, 0x60), InboundVerdict::NotIPv4},
        {"VersionZero", edited(fromBehind(60), 0, 0x05), InboundVerdict::NotIPv4},
        {"HeaderShorterThanTwenty", edited(fromBehind(60), 0, 0x44), InboundVerdict::NotIPv4},
        {"HeaderLongerThanTheMessage", edited(fromBehind(40), 0, 0x4F), InboundVerdict::NotIPv4},
        {"TotalLongerThanTheMessage", edited(fromBehind(40), 3, 41), InboundVerdict::NotIPv4},
        {"TotalShorterThanTheHeader", edited(fromBehind(40), 3, 19), InboundVerdict::NotIPv4},
    };
    tunnel::Config cfg;
    cfg.routes = {"10.20.0.0/16"};
    cfg.address = "10.8.0.5";
    cfg.subnetMask = "255.255.0.0";
    AllowedSources allowed = allowedSourcesFor(cfg);
    for (const PacketCase& c : cases) {
        EXPECT_EQ(checkInboundPacket(allowed, c.bytes.data(), c.bytes.size()), c.verdict) << c.name;
    }
    EXPECT_EQ(checkInboundPacket(allowed, nullptr, 0), InboundVerdict::NotIPv4);
}

// An ICMP error from `router` to `to`, quoting the start of a packet from `quotedSource` to
// `quotedDestination`.
std::vector<uint8_t> icmpError(uint8_t type, const std::string& router, const std::string& to,
                               const std::string& quotedSource,
                               const std::string& quotedDestination) {
    std::vector<uint8_t> quoted = ipv4Packet(28, quotedSource, quotedDestination);
    quoted[9] = 17;  // UDP
    std::vector<uint8_t> packet = ipv4Packet(20 + 8 + quoted.size(), router, to);
    packet[9] = 1;  // ICMP
    std::fill(packet.begin() + 20, packet.begin() + 28, 0);
    packet[20] = type;
    packet[21] = 4;  // fragmentation needed, for an unreachable
    std::copy(quoted.begin(), quoted.end(), packet.begin() + 28);
    return packet;
}

TEST(InboundFilter, DestinationAndICMPErrorsPerMessage) {
    const std::string vip = "10.8.0.5";
    std::vector<uint8_t> laterFragment = icmpError(3, "203.0.113.1", vip, vip, "10.20.1.2");
    laterFragment[7] = 1;  // an offset of 8 bytes: no ICMP header in this piece
    std::vector<uint8_t> shortQuote = icmpError(3, "203.0.113.1", vip, vip, "10.20.1.2");
    shortQuote.resize(20 + 8 + 19);
    shortQuote[3] = static_cast<uint8_t>(shortQuote.size());
    std::vector<uint8_t> quotedIPv6 = icmpError(3, "203.0.113.1", vip, vip, "10.20.1.2");
    quotedIPv6[28] = 0x60;
    const std::vector<PacketCase> cases = {
        {"ToTheAddress", ipv4Packet(40, "10.20.1.2", vip), InboundVerdict::Deliver},
        {"ToTheSubnetBroadcast", ipv4Packet(40, "10.20.1.2", "10.8.255.255"),
         InboundVerdict::Deliver},
        {"ToAMulticastGroup", ipv4Packet(40, "10.20.1.2", "224.0.0.251"), InboundVerdict::Deliver},
        {"ToTheTopMulticastGroup", ipv4Packet(40, "10.20.1.2", "239.255.255.250"),
         InboundVerdict::Deliver},
        {"ToALanHost", ipv4Packet(40, "10.8.0.1", "192.168.1.20"),
         InboundVerdict::ForeignDestination},
        {"ToAnotherTunnelAddress", ipv4Packet(40, "10.8.0.1", "10.8.0.6"),
         InboundVerdict::ForeignDestination},
        {"ToBehindTheTunnel", ipv4Packet(40, "10.20.1.2", "10.20.1.3"),
         InboundVerdict::ForeignDestination},
        {"ToTheLimitedBroadcast", ipv4Packet(40, "10.20.1.2", "255.255.255.255"),
         InboundVerdict::ForeignDestination},
        {"ToAPivotFromOutside", ipv4Packet(40, "8.8.8.8", "192.168.1.20"),
         InboundVerdict::ForeignDestination},
        {"FragmentationNeededFromARouter", icmpError(3, "203.0.113.1", vip, vip, "10.20.1.2"),
         InboundVerdict::Deliver},
        {"TimeExceededFromARouter", icmpError(11, "198.51.100.9", vip, vip, "10.20.1.2"),
         InboundVerdict::Deliver},
        {"ParameterProblemFromARouter", icmpError(12, "198.51.100.9", vip, vip, "10.20.1.2"),
         InboundVerdict::Deliver},
        {"ErrorAboutSomeoneElsesPacket",
         icmpError(3, "203.0.113.1", vip, "192.168.1.20", "10.20.1.2"),
         InboundVerdict::ForeignSource},
        {"RedirectIsNoError", icmpError(5, "203.0.113.1", vip, vip, "10.20.1.2"),
         InboundVerdict::ForeignSource},
        {"EchoReplyIsNoError", icmpError(0, "203.0.113.1", vip, vip, "10.20.1.2"),
         InboundVerdict::ForeignSource},
        {"ErrorToALanHost", icmpError(3, "203.0.113.1", "192.168.1.20", vip, "10.20.1.2"),
         InboundVerdict::ForeignDestination},
        {"ErrorInALaterFragment", laterFragment, InboundVerdict::ForeignSource},
        {"QuoteShorterThanAHeader", shortQuote, InboundVerdict::ForeignSource},
        {"QuoteNotIPv4", quotedIPv6, InboundVerdict::ForeignSource},
    };
    tunnel::Config cfg;
    cfg.routes = {"10.20.0.0/16"};
    cfg.address = vip;
    cfg.subnetMask = "255.255.0.0";
    tunnel::InboundFilter filter = tunnel::inboundFilterFor(cfg);
    for (const PacketCase& c : cases)
        EXPECT_EQ(filter.check(c.bytes.data(), c.bytes.size()), c.verdict) << c.name;
    EXPECT_EQ(filter.check(nullptr, 0), InboundVerdict::NotIPv4);
}

// A host mask leaves no broadcast address of the subnet's own; a full tunnel takes every
// source but still only packets for the tunnel.
TEST(InboundFilter, HostMaskAndFullTunnel) {
    tunnel::Config cfg;
    cfg.address = "10.8.0.5";
    cfg.subnetMask = "255.255.255.255";
    tunnel::InboundFilter hostMask = tunnel::inboundFilterFor(cfg);
    auto toVip = ipv4Packet(40, "10.8.0.5", "10.8.0.5");
    EXPECT_EQ(hostMask.check(toVip.data(), toVip.size()), InboundVerdict::Deliver);

    cfg.subnetMask = "255.255.0.0";
    cfg.routingMode = tunnel::RoutingMode::Full;
    tunnel::InboundFilter full = tunnel::inboundFilterFor(cfg);
    auto fromAnywhere = ipv4Packet(40, "8.8.8.8", "10.8.0.5");
    auto pivot = ipv4Packet(40, "8.8.8.8", "192.168.1.20");
    EXPECT_EQ(full.check(fromAnywhere.data(), fromAnywhere.size()), InboundVerdict::Deliver);
    EXPECT_EQ(full.check(pivot.data(), pivot.size()), InboundVerdict::ForeignDestination);
}

}  // namespace
}  // namespace quorlin::test
