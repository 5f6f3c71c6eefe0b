/*
 * Builds ICMP echo requests byte by byte and checks which of them the echo code answers, and how
 * the header parser treats a false length. The packets and their checksums come from the test
 * helpers and not from the code under test, so an error in one does not hide in the other. Each
 * refused packet starts from a well-formed one and differs in a single respect.
 */
#include <gtest/gtest.h>

#include "devserver/ipv4_packet.h"
#include "tests/devserver/packet_bytes.h"

namespace quorlin::devserver {
namespace {

using test::put16;
using test::sum16;

// Lays out a 20-byte IPv4 header, an 8-byte ICMP header and the payload, which begins at byte 28.
std::vector<uint8_t> echoRequest(uint32_t src, uint32_t dst, const std::string& payload,
                                 uint8_t type = 8) {
    // The bytes start as zero, which the checksums need: each sum is taken while its own field
    // still holds 0.
    std::vector<uint8_t> p(28 + payload.size());
    // Version 4 and a header of five 32-bit words, 20 bytes.
    p[0] = 0x45;
    put16(p, 2, static_cast<uint16_t>(p.size()));
    put16(p, 4, 0x1234);
    p[8] = 64;
    p[9] = 1;
    for (int i = 0; i < 4; ++i) {
        // The highest byte goes first: 0x0a08000a gives 0a, 08, 00, 0a.
        p[12 + i] = static_cast<uint8_t>(src >> (24 - 8 * i));
        p[16 + i] = static_cast<uint8_t>(dst >> (24 - 8 * i));
    }
    put16(p, 10, sum16(p, 0, 20));
    p[20] = type;
    put16(p, 24, 0xbeef);  // identifier
    put16(p, 26, 7);       // sequence
    std::copy(payload.begin(), payload.end(), p.begin() + 28);
    // This sum covers the payload too, so it has to come after the copy.
    put16(p, 22, sum16(p, 20, p.size()));
    return p;
}

constexpr uint32_t kGateway = 0x0a080001;  // 10.8.0.1
constexpr uint32_t kClient = 0x0a08000a;   // 10.8.0.10

TEST(EchoReply, AnswersAnEchoRequestWithCorrectChecksums) {
    auto request = echoRequest(kClient, kGateway, "quorlin ping payload!");  // odd length
    auto reply = echoReplyFrom(kGateway, request);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->size(), request.size());
    EXPECT_EQ(sum16(*reply, 0, 20), 0) << "IP header checksum";
    EXPECT_EQ(sum16(*reply, 20, reply->size()), 0) << "ICMP checksum";
    EXPECT_EQ((*reply)[20], 0) << "echo reply type";
    EXPECT_TRUE(std::equal(request.begin() + 24, request.end(), reply->begin() + 24))
        << "identifier, sequence and payload kept";
    auto h = parseIpv4(*reply);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->source, kGateway);
    EXPECT_EQ(h->destination, kClient);
}

TEST(EchoReply, AnswersNothingElse) {
    auto good = echoRequest(kClient, kGateway, "x");
    auto badIcmp = good;
    badIcmp[28] ^= 0xff;  // payload changed, ICMP checksum left as it was
    auto badHeader = good;
    badHeader[8] = 1;  // TTL changed without a new header checksum
    struct Case {
        const char* name;
        std::vector<uint8_t> packet;
    };
    // The truncated case keeps 24 bytes of a packet whose header still states 29.
    for (const auto& c :
         {Case{"to another address", echoRequest(kClient, kGateway + 1, "x")},
          Case{"an echo reply", echoRequest(kClient, kGateway, "x", 0)},
          Case{"wrong ICMP checksum", badIcmp}, Case{"wrong header checksum", badHeader},
          Case{"truncated", std::vector<uint8_t>(good.begin(), good.begin() + 24)},
          Case{"empty", {}}}) {
        EXPECT_FALSE(echoReplyFrom(kGateway, c.packet)) << c.name;
    }
}

TEST(Ipv4, RefusesPacketsWhoseLengthExceedsTheMessage) {
    auto p = echoRequest(kClient, kGateway, "abc");
    // The header now states 32 bytes for a packet of 31. Its checksum is then made anew, over a
    // zeroed field, so that only the length is left to refuse.
    put16(p, 2, static_cast<uint16_t>(p.size() + 1));
    put16(p, 10, 0);
    put16(p, 10, sum16(p, 0, 20));
    EXPECT_FALSE(parseIpv4(p));
}

}  // namespace
}  // namespace quorlin::devserver
