#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/app.h"
#include "app/bound_methods.h"
#include "tests/fakes/test_app.h"

namespace quorlin {
namespace {

using test::TestApp;

constexpr const char* kComputedId = "UUID-504331-aa:bb:cc:dd:ee:01";

struct LoadCase {
    const char* name;
    const char* fileText;  // nullptr: no file
    ClientLocalConfig expected;
};

ClientLocalConfig defaultsWith(auto&& change) {
    ClientLocalConfig cfg;
    cfg.DeviceUUID = kComputedId;
    change(cfg);
    return cfg;
}

class ConfigLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(ConfigLoad, OverlaysTheFileOnTheDefaults) {
    TestApp t;
    if (GetParam().fileText)
        t.dir.write(kConfigFileName, GetParam().fileText);
    auto app = t.start();
    EXPECT_EQ(app->GetClientConfig(), GetParam().expected);
    EXPECT_EQ(t.dir.exists(kConfigFileName), GetParam().fileText != nullptr)
        << "loading must not create or rewrite the file";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigLoad,
    ::testing::Values(
        LoadCase{"NoFile", nullptr, defaultsWith([](auto&) {})},
        LoadCase{"OnlyServerUrl", R"({"server_url": "https://zt.example:9443"})",
                 defaultsWith([](auto& c) { c.ServerURL = "https://zt.example:9443"; })},
        LoadCase{"MtuAsTextKeepsDefaultButTakesTheRest",
                 R"({"mtu": "1380", "keepalive_sec": 10, "routing_mode": "global"})",
                 defaultsWith([](auto& c) {
                     c.KeepAliveSec = 10;
                     c.RoutingMode = "global";
                 })},
        LoadCase{"NumberWithFractionIsTheWrongKind", R"({"mtu": 1400.5, "auto_connect": true})",
                 defaultsWith([](auto& c) { c.AutoConnect = true; })},
        LoadCase{"TruncatedJsonLoadsDefaults", R"({"server_url": "http://10.0.0.1", "mtu": 13)",
                 defaultsWith([](auto&) {})},
        LoadCase{"NotAnObject", R"(["server_url"])", defaultsWith([](auto&) {})},
        LoadCase{"NullLeavesTheField", R"({"active_profile": null, "saved_username": "zhang"})",
                 defaultsWith([](auto& c) { c.SavedUsername = "zhang"; })},
        LoadCase{"StoredEmptyDeviceIdStaysEmpty", R"({"device_uuid": ""})",
                 defaultsWith([](auto& c) { c.DeviceUUID = ""; })},
        LoadCase{"UnknownKeysIgnored", R"({"theme": "dark", "start_on_boot": true})",
                 defaultsWith([](auto& c) { c.StartOnBoot = true; })}),
    [](const auto& info) { return info.param.name; });

TEST(ConfigSave, WritesTwelveKeysInOrderWithTwoSpaceIndent) {
    TestApp t;
    auto app = t.start();
    ClientLocalConfig cfg = app->GetClientConfig();
    cfg.ServerURL = "http://10.1.1.1:8080";
    EXPECT_EQ(app->SaveClientConfig(cfg), "配置已保存并生效");

    const std::string expected =
        "{\n"
        "  \"server_url\": \"http://10.1.1.1:8080\",\n"
        "  \"auto_connect\": false,\n"
        "  \"start_on_boot\": false,\n"
        "  \"routing_mode\": \"split\",\n"
        "  \"protocol_kernel\": \"WireGuard\",\n"
        "  \"mtu\": 1420,\n"
        "  \"keepalive_sec\": 25,\n"
        "  \"device_uuid\": \"UUID-504331-aa:bb:cc:dd:ee:01\",\n"
        "  \"saved_username\": \"\",\n"
        "  \"remember_password\": false,\n"
        "  \"saved_password\": \"\",\n"
        "  \"active_profile\": \"demouser.quorlin\"\n"
        "}";
    EXPECT_EQ(t.dir.read(kConfigFileName), expected);

    struct stat info {};
    ASSERT_EQ(stat(t.dir.file(kConfigFileName).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(ConfigSave, RememberOffEmptiesThePasswordInFileAndMemory) {
    TestApp t;
    auto app = t.start();
    ClientLocalConfig cfg = app->GetClientConfig();
    cfg.RememberPassword = false;
    cfg.SavedPassword = "s3cret-pass";
    app->SaveClientConfig(cfg);
    EXPECT_EQ(app->GetClientConfig().SavedPassword, "");
    EXPECT_EQ(t.dir.read(kConfigFileName).find("s3cret"), std::string::npos);
    EXPECT_EQ(t.start()->GetClientConfig().SavedPassword, "");
}

TEST(ConfigSave, ProtectedPasswordNeverInFileAndSurvivesRestart) {
    TestApp t;
    auto app = t.start();
    ClientLocalConfig cfg = app->GetClientConfig();
    cfg.RememberPassword = true;
    cfg.SavedPassword = "Pa&ss 密码";
    app->SaveClientConfig(cfg);

    std::string file = t.dir.read(kConfigFileName);
    EXPECT_EQ(file.find("Pa&ss"), std::string::npos);
    EXPECT_EQ(file.find("密码"), std::string::npos);
    Json stored = Json::parse(file);
    EXPECT_EQ(stored["saved_password"].get<std::string>().rfind(kProtectedPasswordMarker, 0), 0u);

    EXPECT_EQ(t.start()->GetClientConfig().SavedPassword, "Pa&ss 密码");
}

TEST(ConfigSave, PlainPasswordFromAnOlderFileIsTakenThenProtected) {
    TestApp t;
    t.dir.write(kConfigFileName, R"({"remember_password": true, "saved_password": "old-plain"})");
    auto app = t.start();
    EXPECT_EQ(app->GetClientConfig().SavedPassword, "old-plain");

    app->SaveClientConfig(app->GetClientConfig());
    EXPECT_EQ(t.dir.read(kConfigFileName).find("old-plain"), std::string::npos);
    EXPECT_EQ(t.start()->GetClientConfig().SavedPassword, "old-plain");
}

TEST(ConfigSave, PasswordProtectedForAnotherUserLoadsEmpty) {
    TestApp t;
    {
        auto app = t.start();
        ClientLocalConfig cfg = app->GetClientConfig();
        cfg.RememberPassword = true;
        cfg.SavedPassword = "mine";
        app->SaveClientConfig(cfg);
    }
    test::TempDir otherKeys;
    t.secrets = makeKeyFileProtector(otherKeys.file("secret.key"));
    auto app = t.start();
    EXPECT_EQ(app->GetClientConfig().SavedPassword, "");
    EXPECT_TRUE(app->GetClientConfig().RememberPassword);
}

TEST(ConfigSave, FieldsMissingFromThePageObjectBecomeEmpty) {
    TestApp t;
    auto app = t.start();
    BoundTable table = bindApp(*app);
    auto saved = table.call("SaveClientConfig", Json::parse(R"([{"server_url": "http://h"}])"));
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    ClientLocalConfig expected = zeroClientConfig();
    expected.ServerURL = "http://h";
    EXPECT_EQ(app->GetClientConfig(), expected);
}

TEST(ConfigSave, PageObjectWithTextForANumberIsRefusedAndChangesNothing) {
    TestApp t;
    auto app = t.start();
    BoundTable table = bindApp(*app);
    ClientLocalConfig before = app->GetClientConfig();
    Json object = encodeResult(before);
    object["server_url"] = "http://changed";
    object["mtu"] = "";
    auto saved = table.call("SaveClientConfig", Json::array({object}));
    EXPECT_FALSE(saved.ok());
    EXPECT_EQ(app->GetClientConfig(), before);
    EXPECT_FALSE(t.dir.exists(kConfigFileName));
}

TEST(ConfigSave, ReplacesTheFileWithoutLeavingTemporaries) {
    TestApp t;
    auto app = t.start();
    for (int i = 0; i < 3; ++i)
        app->SaveClientConfig(app->GetClientConfig());
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(t.dir.path()))
        ++files;
    EXPECT_EQ(files, 1);
}

}  // namespace
}  // namespace quorlin
