/*
 * Hashes passwords and checks them against the stored text, including stored texts that are
 * damaged. The salt travels inside that text, since verifying gets nothing but the text and the
 * password.
 */
#include <gtest/gtest.h>

#include "devserver/password_hash.h"

namespace quorlin::devserver {
namespace {

TEST(PasswordHash, VerifiesOnlyTheSamePassword) {
    std::string stored = hashPassword("demo123456");
    EXPECT_TRUE(verifyPassword(stored, "demo123456"));
    EXPECT_FALSE(verifyPassword(stored, "demo12345"));
    EXPECT_FALSE(verifyPassword(stored, "demo123456 "));
    EXPECT_FALSE(verifyPassword(stored, ""));
    EXPECT_EQ(stored.find("demo123456"), std::string::npos);
}

TEST(PasswordHash, SaltsEveryHash) {
    EXPECT_NE(hashPassword("same"), hashPassword("same"));
}

TEST(PasswordHash, RefusesMalformedStoredForms) {
    std::string good = hashPassword("x");
    // The md5 case keeps the valid remainder and changes only the scheme name. The last two have a
    // full-length hash but a zero in the second field or non-hex digits in the third.
    for (std::string bad :
         {std::string(""), std::string("plain"), "md5" + good.substr(good.find('$')),
          good.substr(0, good.size() - 2),  // hash too short
          std::string("pbkdf2-sha256$0$00$") + std::string(64, '0'),
          std::string("pbkdf2-sha256$10$zz$") + std::string(64, '0')}) {
        EXPECT_FALSE(checkPasswordHash(bad).ok()) << bad;
        EXPECT_FALSE(verifyPassword(bad, "x")) << bad;
    }
    EXPECT_TRUE(checkPasswordHash(good).ok());
}

}  // namespace
}  // namespace quorlin::devserver
