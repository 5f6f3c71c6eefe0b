/*
 * Secrets go through the Windows user protector, first directly and then as the remembered
 * password in the App's settings. The settings file holds a marker followed by the base64 of the
 * sealed bytes, and loading reverses those steps. A value that cannot be opened must cost only the
 * password, not the rest of the settings.
 */
#include <gtest/gtest.h>

#include "app/client_config.h"
#include "platform/base64.h"
#include "platform/data_protection.h"
#include "tests/fakes/test_app.h"

namespace quorlin {
namespace {

TEST(Dpapi, RoundTripsAndHidesTheSecret) {
    auto sealed = userSecretProtector().protect("Pa&ss 密码");
    ASSERT_TRUE(sealed.ok()) << sealed.error().message;
    EXPECT_EQ(sealed->find("Pa&ss"), std::string::npos);
    auto plain = userSecretProtector().unprotect(*sealed);
    ASSERT_TRUE(plain.ok()) << plain.error().message;
    EXPECT_EQ(*plain, "Pa&ss 密码");
}

TEST(Dpapi, DamagedBytesDoNotOpen) {
    std::string sealed = *userSecretProtector().protect("password");
    std::string flipped = sealed;
    // The flip lands five bytes from the end, leaving the length unchanged, so only the content
    // can give the damage away.
    flipped[sealed.size() - 5] ^= 0x01;
    EXPECT_FALSE(userSecretProtector().unprotect(flipped).ok());
    EXPECT_FALSE(userSecretProtector().unprotect(sealed.substr(0, 10)).ok());
    EXPECT_FALSE(userSecretProtector().unprotect("").ok());
}

// The remembered password through the real settings save and load, protected by DPAPI.
TEST(DpapiSettings, RememberedPasswordSurvivesRestartAndNeverAppearsInTheFile) {
    test::TestApp t;
    auto app = t.start();
    ClientLocalConfig cfg = app->GetClientConfig();
    cfg.rememberPassword = true;
    cfg.savedPassword = "Pa&ss 密码";
    app->SaveClientConfig(cfg);

    std::string file = t.dir.read(kConfigFileName);
    EXPECT_EQ(file.find("Pa&ss"), std::string::npos);
    EXPECT_EQ(file.find("密码"), std::string::npos);
    std::string stored = Json::parse(file)["saved_password"].get<std::string>();
    // Finding the marker at position 0 is a prefix test. It has to hold before the next line cuts
    // the marker off to reach the base64 text.
    ASSERT_EQ(stored.rfind(kProtectedPasswordMarker, 0), 0u) << stored;
    auto bytes = base64Decode(stored.substr(std::string(kProtectedPasswordMarker).size()));
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(*userSecretProtector().unprotect(*bytes), "Pa&ss 密码") << "a DPAPI blob";

    EXPECT_EQ(t.start()->GetClientConfig().savedPassword, "Pa&ss 密码");
}

TEST(DpapiSettings, ProtectedValueThatDoesNotOpenLoadsEmpty) {
    test::TestApp t;
    std::string sealed = *userSecretProtector().protect("mine");
    // The damage is done before the base64 encoding, so the stored text still decodes and the
    // failure comes from opening the sealed bytes.
    sealed[sealed.size() - 5] ^= 0x01;
    Json file = {{"remember_password", true},
                 {"saved_password", kProtectedPasswordMarker + base64Encode(sealed)}};
    t.dir.write(kConfigFileName, file.dump());
    auto cfg = t.start()->GetClientConfig();
    EXPECT_EQ(cfg.savedPassword, "");
    // The user's choice to remember the password stays on although the password itself is lost.
    EXPECT_TRUE(cfg.rememberPassword);
}

}  // namespace
}  // namespace quorlin
