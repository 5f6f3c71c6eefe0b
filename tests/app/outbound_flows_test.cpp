#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/outbound_flows.h"

namespace quorlin {
namespace {

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(QUORLIN_TEST_FIXTURES) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Reported {
    std::string host;
    int port;
    std::string label;
    bool operator==(const Reported&) const = default;
};

std::vector<Reported> reportable(const std::vector<TcpConnection>& list) {
    std::vector<Reported> out;
    for (const auto& c : list) {
        if (isReportableFlow(c))
            out.push_back({c.remoteHost, c.remotePort, flowLabel(c.remotePort)});
    }
    return out;
}

TEST(OutboundFlows, CapturedWindowsNetstatOutput) {
    auto flows = reportable(parseNetstatOutput(fixture("netstat_windows.txt")));
    EXPECT_EQ(flows, (std::vector<Reported>{{"10.1.2.3", 443, "HTTPS / TLS"},
                                            {"172.16.0.1", 22, "SSH"},
                                            {"192.168.7.4", 8080, "TCP"},
                                            {"10.9.9.9", 3389, "TCP"},
                                            {"10.9.9.9", 80, "HTTP / TCP"}}));
}

struct LineCase {
    const char* name;
    const char* line;
    std::optional<TcpConnection> parsed;
};

class NetstatLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(NetstatLine, SplitsFieldsAndRemoteAddress) {
    auto got = parseNetstatLine(GetParam().line);
    ASSERT_EQ(got.has_value(), GetParam().parsed.has_value());
    if (!got)
        return;
    EXPECT_EQ(got->state, GetParam().parsed->state);
    EXPECT_EQ(got->remoteHost, GetParam().parsed->remoteHost);
    EXPECT_EQ(got->remotePort, GetParam().parsed->remotePort);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NetstatLine,
    ::testing::Values(
        LineCase{"Plain", "  TCP    192.168.1.10:50000     10.1.2.3:443   ESTABLISHED\r",
                 TcpConnection{"ESTABLISHED", "10.1.2.3", 443}},
        LineCase{"LowerCaseProtocol", "tcp 1.1.1.1:1 10.0.0.1:22 SYN_SENT",
                 TcpConnection{"SYN_SENT", "10.0.0.1", 22}},
        LineCase{"BracketedIPv6", "TCP [::1]:5 [fe80::1%4]:445 ESTABLISHED",
                 TcpConnection{"ESTABLISHED", "fe80::1%4", 445}},
        LineCase{"UnbracketedIPv6", "TCP ::1:5 fe80::1:445 ESTABLISHED", std::nullopt},
        LineCase{"TooFewFields", "TCP 1.1.1.1:1 10.0.0.1:22", std::nullopt},
        LineCase{"Udp", "UDP 1.1.1.1:1 10.0.0.1:53 ESTABLISHED", std::nullopt},
        LineCase{"PortNotDecimal", "TCP 1.1.1.1:1 10.0.0.1:ssh ESTABLISHED", std::nullopt},
        LineCase{"NoPort", "TCP 1.1.1.1:1 10.0.0.1 ESTABLISHED", std::nullopt},
        LineCase{"NegativePort", "TCP 1.2.3.4:5 172.16.0.1:-1 SYN_SENT", std::nullopt},
        LineCase{"SignedPort", "TCP 1.2.3.4:5 172.16.0.1:+22 SYN_SENT", std::nullopt},
        LineCase{"PortBeyondRange", "TCP 1.2.3.4:5 10.0.0.1:65536 ESTABLISHED", std::nullopt},
        LineCase{"HighestPort", "TCP 1.2.3.4:5 10.0.0.1:65535 ESTABLISHED",
                 TcpConnection{"ESTABLISHED", "10.0.0.1", 65535}},
        LineCase{"Header", "  Proto  Local Address  Foreign Address  State", std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(OutboundFlows, PrivateRangesAreComparedAsText) {
    auto reported = [](const char* host, const char* state = "ESTABLISHED") {
        return isReportableFlow(TcpConnection{state, host, 443});
    };
    EXPECT_TRUE(reported("172.16.0.1"));
    EXPECT_TRUE(reported("172.31.255.1"));
    EXPECT_FALSE(reported("172.32.0.1"));
    EXPECT_FALSE(reported("172.15.0.1"));
    EXPECT_TRUE(reported("192.168.0.1"));
    EXPECT_FALSE(reported("8.8.8.8"));
    EXPECT_FALSE(reported("0.0.0.0"));
    EXPECT_FALSE(reported("10.1.2.3", "LISTENING"));
    EXPECT_FALSE(reported("10.1.2.3", "established"));
}

TEST(OutboundFlows, KernelTableGivesTheSameRecords) {
    const char* table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid\n"
        "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0\n"
        "   1: 0A01A8C0:C350 0302010A:01BB 01 00000000:00000000 00:00000000 00000000  1000\n"
        "   2: 0A01A8C0:C351 010010AC:0016 06 00000000:00000000 00:00000000 00000000  1000\n"
        "   3: 0A01A8C0:C352 08080808:01BB 08 00000000:00000000 00:00000000 00000000  1000\n";
    auto list = parseProcNetTcp(table);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].state, "LISTENING");
    EXPECT_EQ(list[1].remoteHost, "10.1.2.3");
    EXPECT_EQ(list[1].remotePort, 443);
    EXPECT_EQ(list[3].state, "CLOSE_WAIT");
    EXPECT_EQ(reportable(list),
              (std::vector<Reported>{{"10.1.2.3", 443, "HTTPS / TLS"}, {"172.16.0.1", 22, "SSH"}}));
}

TEST(OutboundFlows, KernelLinesWithAPortBeyondRangeAreLeftOut) {
    const char* table =
        "   0: 0A01A8C0:C350 0302010A:10000 01 00000000:00000000 00:00000000 00000000  1000\n"
        "   1: 0A01A8C0:C350 0302010A:FFFFFFFF 01 00000000:00000000 00:00000000 00000000  1000\n"
        "   2: 0A01A8C0:C351 0302010A:FFFF 01 00000000:00000000 00:00000000 00000000  1000\n";
    auto list = parseProcNetTcp(table);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].remotePort, 65535);
}

TEST(OutboundFlows, KeyIsAddressAndPortLabelNamesWellKnownPorts) {
    EXPECT_EQ(flowKey("10.1.2.3", 443), "10.1.2.3:443");
    EXPECT_EQ(flowLabel(22), "SSH");
    EXPECT_EQ(flowLabel(8080), "TCP");
    EXPECT_EQ(flowLabel(80), "HTTP / TCP");
}

}  // namespace
}  // namespace quorlin
