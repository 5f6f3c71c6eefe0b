/*
 * Parses seed texts, from the built-in one down to a minimal one, and checks the values that
 * result and the errors that name the faulty place. Most texts are put together by a helper from
 * an accounts part and a tunnel part, so a failing case can spoil one and keep the other valid.
 * The last test goes through files and expects the path in front of the message.
 */
#include <gtest/gtest.h>

#include "devserver/seed.h"
#include "tests/support/temp_dir.h"

namespace quorlin::devserver {
namespace {

TEST(Seed, BuiltInSeedParses) {
    auto seed = parseSeed(defaultSeedText());
    ASSERT_TRUE(seed.ok()) << seed.error().message;
    EXPECT_EQ(seed->accounts.size(), 5u);
    EXPECT_GE(seed->resources.size(), 9u) << "enough to page through eight at a time";
    EXPECT_EQ(seed->tunnel.subnetMask, "255.255.0.0");
}

// Both arguments are JSON text and are inserted as they stand. The single gateway is fixed, so the
// cases vary only accounts and tunnel.
std::string withTunnel(const std::string& accounts, const std::string& tunnel) {
    return R"({"accounts": )" + accounts + R"(, "gateways": [{"id": 1}], "tunnel": )" + tunnel +
           "}";
}

const std::string kAccount = R"([{"username": "u", "password": "secret1"}])";
const std::string kTunnel =
    R"({"pool": "10.9.0.0/24", "gateway_vip": "10.9.0.1", "first_vip": "10.9.0.5"})";

TEST(Seed, ReadsAMinimalSeedAndHashesPlainPasswords) {
    auto seed = parseSeed(withTunnel(kAccount, kTunnel));
    ASSERT_TRUE(seed.ok()) << seed.error().message;
    // The seed gives the password in plain form; what is kept must be in the stored form, which
    // begins with the scheme name.
    EXPECT_EQ(seed->accounts[0].passwordHash.rfind("pbkdf2-sha256$", 0), 0u);
    EXPECT_EQ(seed->tunnel.lastVip, 0x0a0900feu);
    EXPECT_EQ(seed->tunnel.mtu, 1420);
}

TEST(Seed, ReportsWhereAFileIsWrong) {
    struct Case {
        const char* name;
        std::string text;
        const char* expected;
    };
    // The expected texts hold the place as well as the reason, such as the index of the account.
    // User names and employee numbers share one set of names, so a user name equal to another
    // account's number counts as a duplicate, reported at the later entry.
    const Case cases[] = {
        {"not JSON", "{", "not valid JSON"},
        {"no accounts", withTunnel("[]", kTunnel), "\"accounts\""},
        {"account without password", withTunnel(R"([{"username": "u"}])", kTunnel),
         "accounts[0]: needs \"password_hash\" or \"password\""},
        {"name of the wrong kind", withTunnel(R"([{"username": 5, "password": "p"}])", kTunnel),
         "accounts[0]: member \"username\" must be a text"},
        {"bad stored password",
         withTunnel(R"([{"username": "u", "password_hash": "md5$x"}])", kTunnel),
         "accounts[0]: member \"password_hash\""},
        {"mfa without secret",
         withTunnel(R"([{"username": "u", "password": "p", "mfa": "enabled"}])", kTunnel),
         "mfa_secret"},
        {"same user twice",
         withTunnel(R"([{"username": "u", "password": "p"}, {"username": "u", "password": "q"}])",
                    kTunnel),
         "accounts[1]: user name or employee number used twice"},
        {"user name that is another's employee number",
         withTunnel(R"([{"username": "u", "emp_no": "E-1", "password": "p"},
                        {"username": "E-1", "password": "q"}])",
                    kTunnel),
         "accounts[1]: user name or employee number used twice"},
        {"gateway outside the pool",
         withTunnel(
             kAccount,
             R"({"pool": "10.9.0.0/24", "gateway_vip": "10.8.0.1", "first_vip": "10.9.0.5"})"),
         "tunnel: \"gateway_vip\""},
        {"pool not a prefix",
         withTunnel(kAccount,
                    R"({"pool": "ten", "gateway_vip": "10.8.0.1", "first_vip": "10.9.0.5"})"),
         "tunnel: \"ten\""},
        {"mtu of the wrong kind",
         withTunnel(
             kAccount,
             R"({"pool": "10.9.0.0/24", "gateway_vip": "10.9.0.1", "first_vip": "10.9.0.5", "mtu": "big"})"),
         "\"mtu\""},
    };
    for (const auto& c : cases) {
        auto seed = parseSeed(c.text);
        ASSERT_FALSE(seed.ok()) << c.name;
        EXPECT_NE(seed.error().message.find(c.expected), std::string::npos)
            << c.name << ": " << seed.error().message;
    }
}

TEST(Seed, NamesTheFileThatCannotBeRead) {
    quorlin::test::TempDir dir;
    // The file can be read but its array is never closed, so the error comes from parsing and must
    // still begin with the file's path.
    dir.write("bad.json", "[1, 2");
    auto bad = loadSeedFile(dir.file("bad.json"));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message.rfind("seed file " + dir.file("bad.json") + ": ", 0), 0u);
    EXPECT_FALSE(loadSeedFile(dir.file("missing.json")).ok());
}

}  // namespace
}  // namespace quorlin::devserver
