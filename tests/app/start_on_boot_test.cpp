// The start-on-boot setting acted on by every save, and its failure in the save's answer.

#include "app/start_on_boot.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "tests/fakes/test_app.h"

namespace quorlin {
namespace {

class RecordingAutostart final : public Autostart {
  public:
    Result<void> install() override {
        calls.push_back("install");
        return failure.empty() ? Result<void>() : Result<void>(Error(failure));
    }
    Result<void> remove() override {
        calls.push_back("remove");
        return failure.empty() ? Result<void>() : Result<void>(Error(failure));
    }
    std::vector<std::string> calls;
    std::string failure;
};

class StartOnBoot : public ::testing::Test {
  protected:
    void SetUp() override { t.autostart = &entry; }

    std::string save(bool startOnBoot) {
        ClientLocalConfig cfg = app->GetClientConfig();
        cfg.startOnBoot = startOnBoot;
        cfg.keepAliveSec = 40;
        return app->SaveClientConfig(cfg);
    }

    RecordingAutostart entry;
    test::TestApp t;
    std::unique_ptr<App> app;
};

TEST_F(StartOnBoot, EverySaveInstallsOrRemovesTheEntryAsTheSettingSays) {
    app = t.start();
    EXPECT_EQ(save(true), "配置已保存并生效");
    EXPECT_EQ(save(true), "配置已保存并生效");
    EXPECT_EQ(save(false), "配置已保存并生效");
    EXPECT_EQ(entry.calls, (std::vector<std::string>{"install", "install", "remove"}));
}

TEST_F(StartOnBoot, AnEntryThatCannotBeWrittenIsInTheAnswerAndTheSettingsAreSavedAll) {
    entry.failure = "cannot create /home/u/.config/autostart: Permission denied";
    app = t.start();
    EXPECT_EQ(save(true),
              "配置已保存并生效，但开机自动启动设置失败: "
              "cannot create /home/u/.config/autostart: Permission denied");
    Json file = Json::parse(t.dir.read("client_config.json"));
    EXPECT_EQ(file["start_on_boot"], true);
    EXPECT_EQ(file["keepalive_sec"], 40);
    EXPECT_TRUE(app->GetClientConfig().startOnBoot);
    EXPECT_TRUE(t.start()->GetClientConfig().startOnBoot) << "and after a restart";
}

TEST(StartOnBootAnswer, BothFailuresAreNamedTheFilesFirst) {
    std::string fileFailed = "配置保存失败，仅本次运行有效: disk full";
    EXPECT_EQ(saveAnswerWithStartOnBoot(fileFailed, Error("no home")),
              "配置保存失败，仅本次运行有效: disk full；开机自动启动设置失败: no home");
    EXPECT_EQ(saveAnswerWithStartOnBoot(fileFailed, Result<void>()), fileFailed);
    EXPECT_TRUE(applyStartOnBoot(nullptr, true)) << "nothing to manage, nothing fails";
}

TEST_F(StartOnBoot, TheSettingsFileKeepsItsTwelveKeysInOrder) {
    app = t.start();
    save(true);
    Json file = Json::parse(t.dir.read("client_config.json"));
    std::vector<std::string> keys;
    for (const auto& [key, value] : file.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "server_url", "auto_connect", "start_on_boot", "routing_mode",
                        "protocol_kernel", "mtu", "keepalive_sec", "device_uuid", "saved_username",
                        "remember_password", "saved_password", "active_profile"}));
}

}  // namespace
}  // namespace quorlin
