#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>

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
    ASSERT_TRUE(other->protect("x").ok());
    EXPECT_FALSE(other->unprotect(*sealed).ok());
}

TEST(DataProtection, KeyFileOnlyTheUserCanRead) {
    test::TempDir dir;
    auto protector = makeKeyFileProtector(dir.file("keys/secret.key"));
    ASSERT_TRUE(protector->protect("x").ok());
    struct stat info {};
    ASSERT_EQ(stat(dir.file("keys/secret.key").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(DataProtection, TamperedOrShortValuesDoNotOpen) {
    test::TempDir dir;
    auto protector = makeKeyFileProtector(dir.file("secret.key"));
    std::string sealed = *protector->protect("password");
    std::string flipped = sealed;
    flipped[sealed.size() / 2] ^= 0x01;
    EXPECT_FALSE(protector->unprotect(flipped).ok());
    EXPECT_FALSE(protector->unprotect(sealed.substr(0, 10)).ok());
    EXPECT_FALSE(makeKeyFileProtector(dir.file("missing.key"))->unprotect(sealed).ok());
}

TEST(DataProtection, ALinkPlantedUnderTheKeysTemporaryIsNotFollowed) {
    test::TempDir dir;
    test::TempDir elsewhere;
    elsewhere.write("private", "keep me");
    ASSERT_EQ(chmod(elsewhere.file("private").c_str(), 0600), 0);
    const std::string keyFile = dir.file("secret.key");
    std::filesystem::create_symlink(elsewhere.file("private"),
                                    keyFile + ".new." + std::to_string(getpid()));

    auto protector = makeKeyFileProtector(keyFile);
    ASSERT_TRUE(protector->protect("x").ok());
    EXPECT_EQ(elsewhere.read("private"), "keep me");
    struct stat info {};
    ASSERT_EQ(lstat(keyFile.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << "the key is a file of its own, not the planted link";
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A key file that others could read or that is not the user's own is no key: nothing is
// protected or opened with it, and it is left exactly as it was.
TEST(DataProtection, AKeyFileThatIsNotPrivateToTheUserIsNotUsed) {
    struct Case {
        const char* name;
        void (*spoil)(const std::string& keyFile, const std::string& elsewhere);
        bool needsRoot = false;  // only root can give a file to someone else
    };
    const Case cases[] = {
        {"ReadableByOthers", [](const std::string& key,
                                const std::string&) { ASSERT_EQ(chmod(key.c_str(), 0644), 0); }},
        {"WritableByTheGroup", [](const std::string& key,
                                  const std::string&) { ASSERT_EQ(chmod(key.c_str(), 0620), 0); }},
        {"OwnedBySomeoneElse",
         [](const std::string& key, const std::string&) {
             ASSERT_EQ(chown(key.c_str(), geteuid() + 1, static_cast<gid_t>(-1)), 0);
         },
         true},
        {"ALinkToAPrivateKey",
         [](const std::string& key, const std::string& elsewhere) {
             std::filesystem::rename(key, elsewhere);
             std::filesystem::create_symlink(elsewhere, key);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0) {
            std::cout << "[ SKIPPED  ] " << c.name << ": needs root" << std::endl;
            continue;
        }
        test::TempDir dir;
        test::TempDir other;
        const std::string keyFile = dir.file("secret.key");
        std::string sealed = *makeKeyFileProtector(keyFile)->protect("password");
        c.spoil(keyFile, other.file("moved.key"));
        std::string keyBefore = dir.read("secret.key");
        struct stat before {};
        ASSERT_EQ(lstat(keyFile.c_str(), &before), 0);

        auto protector = makeKeyFileProtector(keyFile);
        EXPECT_FALSE(protector->unprotect(sealed).ok());
        EXPECT_FALSE(protector->protect("new").ok());

        struct stat after {};
        ASSERT_EQ(lstat(keyFile.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the file is not replaced";
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(dir.read("secret.key"), keyBefore);
    }
}

}  // namespace
}  // namespace quorlin
