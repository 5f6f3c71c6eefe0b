/*
 * Secrets are sealed and opened with a key kept in a file, each test working in its own temporary
 * folder. The tests cover reopening with the same key file, failure with a different, missing or
 * damaged input, and the key file's permissions.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/data_protection.h"
#include "tests/support/temp_dir.h"

namespace quorlin {
namespace {

TEST(DataProtection, RoundTripsUnderOneKeyOnly) {
    test::TempDir dir;
    auto mine = makeKeyFileProtector(dir.file("keys/secret.key"));
    auto sealed = mine->protect("密码 & more");
    ASSERT_TRUE(sealed.ok()) << sealed.error().message;
    EXPECT_EQ(sealed->find("密码"), std::string::npos);
    EXPECT_EQ(*mine->unprotect(*sealed), "密码 & more");

    // A fresh protector over the same key file reads it back (a restart).
    EXPECT_EQ(*makeKeyFileProtector(dir.file("keys/secret.key"))->unprotect(*sealed),
              "密码 & more");
    auto other = makeKeyFileProtector(dir.file("other.key"));
    // Protecting something first makes sure other.key holds a key, so the failure below comes from
    // a wrong key and not from an absent one.
    ASSERT_TRUE(other->protect("x").ok());
    EXPECT_FALSE(other->unprotect(*sealed).ok());
}

TEST(DataProtection, KeyFileOnlyTheUserCanRead) {
    test::TempDir dir;
    auto protector = makeKeyFileProtector(dir.file("keys/secret.key"));
    ASSERT_TRUE(protector->protect("x").ok());
    struct stat info {};
    ASSERT_EQ(stat(dir.file("keys/secret.key").c_str(), &info), 0);
    // The mask drops the file type bits, leaving the permissions: read and write for the owner,
    // nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(DataProtection, TamperedOrShortValuesDoNotOpen) {
    test::TempDir dir;
    auto protector = makeKeyFileProtector(dir.file("secret.key"));
    std::string sealed = *protector->protect("password");
    std::string flipped = sealed;
    // One changed bit in the middle must be enough to make opening fail rather than return altered
    // text.
    flipped[sealed.size() / 2] ^= 0x01;
    EXPECT_FALSE(protector->unprotect(flipped).ok());
    EXPECT_FALSE(protector->unprotect(sealed.substr(0, 10)).ok());
    EXPECT_FALSE(makeKeyFileProtector(dir.file("missing.key"))->unprotect(sealed).ok());
}

}  // namespace
}  // namespace quorlin
