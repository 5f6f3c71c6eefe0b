/*
 * Checks one-time codes against published vectors, and the helpers around them: Base32 text,
 * matching with clock skew, fresh secrets and the enrolment URI. The same 20-byte key appears as
 * ASCII bytes and as its Base32 text, so a code computed from one form can be matched against the
 * other.
 */
#include <gtest/gtest.h>

#include "devserver/totp.h"

namespace quorlin::devserver {
namespace {

// RFC 6238 appendix B, SHA-1 key "12345678901234567890": the last six of its eight digits.
struct Vector {
    int64_t time;
    const char* code;
};

TEST(Totp, MatchesTheRfc6238TestVectors) {
    std::string ascii = "12345678901234567890";
    std::vector<uint8_t> key(ascii.begin(), ascii.end());
    // 1111111109 and 1111111111 are two seconds apart but fall in the 30-second steps 37037036 and
    // 37037037, so their codes differ. 20000000000 does not fit in 32 bits.
    for (auto v : {Vector{59, "287082"}, Vector{1111111109, "081804"}, Vector{1111111111, "050471"},
                   Vector{1234567890, "005924"}, Vector{2000000000, "279037"},
                   Vector{20000000000, "353130"}}) {
        EXPECT_EQ(totpCode(key, v.time), v.code) << "T=" << v.time;
    }
}

TEST(Totp, Base32RoundTripsAndReadsTheRfcKey) {
    std::string ascii = "12345678901234567890";
    std::vector<uint8_t> key(ascii.begin(), ascii.end());
    EXPECT_EQ(base32Encode(key), "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
    auto back = base32Decode("gezdgnbvgy3tqojqgezdgnbvgy3tqojq");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, key);
    EXPECT_FALSE(base32Decode("GEZ1"));  // '1' is not in the alphabet
}

TEST(Totp, AcceptsOneStepOfSkewAndNoMore) {
    const std::string secret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
    // One second into its step (37037037 * 30 = 1111111110), so an offset of 30 either way lands
    // in the neighbouring step.
    const int64_t now = 1111111111;
    std::string ascii = "12345678901234567890";
    std::vector<uint8_t> key(ascii.begin(), ascii.end());
    struct Case {
        const char* name;
        int64_t offset;
        bool accepted;
    };
    for (auto c : {Case{"current step", 0, true}, Case{"previous step", -30, true},
                   Case{"next step", 30, true}, Case{"two steps back", -60, false},
                   Case{"two steps ahead", 60, false}}) {
        EXPECT_EQ(totpMatches(secret, totpCode(key, now + c.offset), now), c.accepted) << c.name;
    }
    // 050471 is the right code at `now`, so the first two fail by their form alone and the third
    // by its secret.
    EXPECT_FALSE(totpMatches(secret, "05047", now)) << "five digits";
    EXPECT_FALSE(totpMatches(secret, "05047a", now)) << "not digits";
    EXPECT_FALSE(totpMatches("not base32!", "050471", now));
}

TEST(Totp, FreshSecretsDifferAndDecodeToTwentyBytes) {
    auto a = newTotpSecret();
    auto b = newTotpSecret();
    EXPECT_NE(a, b);
    auto key = base32Decode(a);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 20u);
}

TEST(Totp, OtpauthUriEscapesTheLabel) {
    EXPECT_EQ(otpauthUri("Quorlin", "a b", "ABC"),
              "otpauth://totp/Quorlin:a%20b?secret=ABC&issuer=Quorlin&algorithm=SHA1&digits=6&"
              "period=30");
}

}  // namespace
}  // namespace quorlin::devserver
