// The enterprise profiles: listing, selection, deletion and import against real folders.
// One file, longer than our others: every test here stands on the one fixture of profile
// folders and working directory below, and each import case needs the listing cases' setup.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>

#include "app/app.h"
#include "app/bound_methods.h"
#include "app/profile_store.h"
#include "tests/fakes/test_app.h"
#include "tests/support/read_only_folder.h"

namespace quorlin {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::TestApp;

std::string profileText(const std::string& server, const std::string& user) {
    std::string text = "[identity]\n";
    if (!user.empty())
        text += "username = " + user + "\n";
    if (!server.empty())
        text += "[controlplane]\nserver_url = " + server + "\n";
    return text;
}

// A dangling link named like a profile: an entry that is not a folder and whose read fails
// even for root (the tests run as root, so a file with mode 000 would still be readable).
void writeUnreadable(const TempDir& dir, const std::string& name) {
    fs::create_directories(fs::path(dir.file(name)).parent_path());
    fs::create_symlink("no-such-target", dir.file(name));
}

class ProfileStore : public ::testing::Test {
  protected:
    TestApp t;
    std::unique_ptr<App> app;

    // Starts the App over the settings file text (none when empty) with the desktop attached.
    void start(const std::string& settings = "") {
        if (!settings.empty())
            t.dir.write(kConfigFileName, settings);
        app = t.start();
        app->startup(&t.desktop);
    }

    std::vector<std::string> listedIds() {
        std::vector<std::string> ids;
        for (const auto& p : app->GetProfiles())
            ids.push_back(p.id);
        return ids;
    }

    Json savedFile() const { return Json::parse(t.dir.read(kConfigFileName)); }
};

TEST_F(ProfileStore, NothingAnywhereGivesNullAndNoSave) {
    t.dir.write("notes.txt", "[controlplane]\nserver_url = https://zt\n");
    t.dir.write("profiles/readme.md", "");
    fs::create_directories(t.dir.file("build/bin/folder.quorlin"));
    start();
    ClientLocalConfig before = app->GetClientConfig();

    auto table = bindApp(*app);
    auto answer = table.call("GetProfiles", Json::array());
    ASSERT_TRUE(answer.ok());
    EXPECT_TRUE(answer->is_null());
    EXPECT_FALSE(t.dir.exists(kConfigFileName));
    EXPECT_EQ(app->GetClientConfig(), before);
}

TEST_F(ProfileStore, ListsFoldersInOrderAndNamesInByteOrder) {
    t.dir.write("b.quorlin", "");
    t.dir.write("é.quorlin", "");  // a lead byte above 0x7f sorts after every ASCII name
    t.dir.write("A.QUORLIN", "");
    t.dir.write("notes.txt", "");
    fs::create_directories(t.dir.file("dir.quorlin"));
    t.dir.write("profiles/a.quorlin", "");
    t.dir.write("build/bin/0.Quorlin", "");
    start(R"({"active_profile": "b.quorlin"})");
    std::string settingsBefore = t.dir.read(kConfigFileName);

    auto profiles = app->GetProfiles();
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& p : profiles)
        got.emplace_back(p.id, p.filePath);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                       {"A.QUORLIN", t.dir.file("A.QUORLIN")},
                       {"b.quorlin", t.dir.file("b.quorlin")},
                       {"é.quorlin", t.dir.file("é.quorlin")},
                       {"a.quorlin", t.dir.file("profiles/a.quorlin")},
                       {"0.Quorlin", t.dir.file("build/bin/0.Quorlin")},
                   }));
    std::vector<bool> active;
    for (const auto& p : profiles)
        active.push_back(p.isActive);
    EXPECT_EQ(active, (std::vector<bool>{false, true, false, false, false}));
    EXPECT_EQ(t.dir.read(kConfigFileName), settingsBefore) << "an active profile needs no save";
}

TEST_F(ProfileStore, TheWorkingDirectoryCopyShadowsProfiles) {
    t.dir.write("corp.quorlin", profileText("https://here", ""));
    t.dir.write("profiles/corp.quorlin", profileText("https://there", ""));
    start(R"({"active_profile": "corp.quorlin"})");
    auto profiles = app->GetProfiles();
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0].serverURL, "https://here");
    EXPECT_EQ(profiles[0].filePath, t.dir.file("corp.quorlin"));
}

TEST_F(ProfileStore, AnUnreadableFileHidesLaterNamesakes) {
    writeUnreadable(t.dir, "corp.quorlin");
    t.dir.write("profiles/corp.quorlin", profileText("https://there", ""));
    t.dir.write("profiles/other.quorlin", "");
    start(R"({"active_profile": "other.quorlin"})");
    EXPECT_EQ(listedIds(), std::vector<std::string>{"other.quorlin"});
}

TEST_F(ProfileStore, APipeNamedLikeAProfileIsUnreadableNotAHang) {
    ASSERT_EQ(mkfifo(t.dir.file("pipe.quorlin").c_str(), 0644), 0);
    t.dir.write("profiles/pipe.quorlin", "");
    t.dir.write("profiles/other.quorlin", "");
    start(R"({"active_profile": "other.quorlin"})");
    EXPECT_EQ(listedIds(), std::vector<std::string>{"other.quorlin"});

    t.desktop.dialogAnswer = t.dir.file("pipe.quorlin");
    std::string message = app->ImportProfileDialog()["message"];
    EXPECT_EQ(message.rfind("读取证书文件失败: ", 0), 0u) << message;
}

TEST_F(ProfileStore, AMissingActiveProfileMakesTheFirstActive) {
    struct Case {
        const char* name;
        std::string firstServer;
        std::string expectedServer;
    };
    for (const Case& c : {Case{"FirstHasAServer", "https://a.example", "https://a.example"},
                          Case{"FirstHasNoServer", "", "http://old:8080"}}) {
        SCOPED_TRACE(c.name);
        TestApp fresh;
        fresh.dir.write(kConfigFileName,
                        R"({"active_profile": "gone.quorlin", "server_url": "http://old:8080",
                            "saved_username": "kept"})");
        fresh.dir.write("profiles/a.quorlin", profileText(c.firstServer, "ua"));
        fresh.dir.write("profiles/b.quorlin", profileText("https://b.example", "ub"));
        auto a = fresh.start();

        auto profiles = a->GetProfiles();
        ASSERT_EQ(profiles.size(), 2u);
        EXPECT_TRUE(profiles[0].isActive);
        EXPECT_FALSE(profiles[1].isActive);
        ClientLocalConfig cfg = a->GetClientConfig();
        EXPECT_EQ(cfg.activeProfile, "a.quorlin");
        EXPECT_EQ(cfg.serverURL, c.expectedServer);
        EXPECT_EQ(cfg.savedUsername, "kept");
        Json file = Json::parse(fresh.dir.read(kConfigFileName));
        EXPECT_EQ(file["active_profile"], "a.quorlin");
        EXPECT_EQ(file["server_url"], c.expectedServer);
        EXPECT_EQ(file["saved_username"], "kept");
    }
}

TEST_F(ProfileStore, SelectionAppliesServerAndUserAndAnswersWithBoth) {
    t.dir.write("corp.quorlin",
                "[client]\nname = 张三\ncompany_name = 某某科技\nusername = zhangsan\n"
                "[controlplane]\nserver_url = https://zt.example\n");
    t.dir.write("profiles/bare.quorlin", "");
    start(R"({"active_profile": "bare.quorlin", "saved_username": "old",
              "server_url": "http://old:8080"})");

    Json answer = app->SelectProfile("corp.quorlin");
    EXPECT_EQ(answer["success"], true);
    EXPECT_EQ(answer["message"], "已成功切换至企业证书: 某某科技 (张三)");
    EXPECT_EQ(answer["profile"]["id"], "corp.quorlin");
    EXPECT_EQ(answer["profile"]["file_path"], t.dir.file("corp.quorlin"));
    ClientLocalConfig cfg = app->GetClientConfig();
    EXPECT_EQ(answer["config"], encodeResult(cfg));
    EXPECT_EQ(cfg.activeProfile, "corp.quorlin");
    EXPECT_EQ(cfg.serverURL, "https://zt.example");
    EXPECT_EQ(cfg.savedUsername, "zhangsan");
    EXPECT_EQ(savedFile(), encodeResult(cfg));

    // A profile without server or user changes only the active name, and still saves.
    Json bare = app->SelectProfile("bare.quorlin");
    EXPECT_EQ(bare["success"], true);
    EXPECT_EQ(bare["message"], "已成功切换至企业证书: bare ()");
    ClientLocalConfig expected = cfg;
    expected.activeProfile = "bare.quorlin";
    EXPECT_EQ(app->GetClientConfig(), expected);
    EXPECT_EQ(savedFile()["active_profile"], "bare.quorlin");
}

TEST_F(ProfileStore, SelectionByANameDifferingInCaseFails) {
    t.dir.write("Corp.quorlin", profileText("https://zt", "zhang"));
    start(R"({"active_profile": "Corp.quorlin"})");
    std::string settingsBefore = t.dir.read(kConfigFileName);
    ClientLocalConfig before = app->GetClientConfig();

    for (const char* id : {"corp.quorlin", "Corp.QUORLIN", ""}) {
        Json answer = app->SelectProfile(id);
        EXPECT_EQ(answer, (Json{{"success", false}, {"message", "未找到指定的企业证书档案"}}))
            << id;
    }
    EXPECT_EQ(app->GetClientConfig(), before);
    EXPECT_EQ(t.dir.read(kConfigFileName), settingsBefore);
}

TEST_F(ProfileStore, DeletionKeepsAtLeastOneProfile) {
    t.dir.write("only.quorlin", "");
    start(R"({"active_profile": "only.quorlin"})");
    for (const char* id : {"only.quorlin", "unknown.quorlin"}) {
        Json answer = app->DeleteProfile(id);
        EXPECT_EQ(answer["success"], false) << id;
        EXPECT_EQ(answer["message"], "至少需要保留一份企业证书，不可全部删除") << id;
    }
    EXPECT_TRUE(t.dir.exists("only.quorlin"));
}

TEST_F(ProfileStore, DeletingTheActiveProfileSelectsTheFirstRemaining) {
    t.dir.write("a.quorlin", profileText("https://a", "ua"));
    t.dir.write("profiles/b.quorlin", profileText("https://b", "ub"));
    t.dir.write("profiles/c.quorlin", profileText("https://c", "uc"));
    start(R"({"active_profile": "a.quorlin", "server_url": "https://a", "saved_username": "ua"})");

    Json answer = app->DeleteProfile("a.quorlin");
    EXPECT_EQ(answer, (Json{{"success", true}, {"message", "已从客户端安全移除该企业证书"}}));
    EXPECT_FALSE(t.dir.exists("a.quorlin"));
    ClientLocalConfig cfg = app->GetClientConfig();
    EXPECT_EQ(cfg.activeProfile, "b.quorlin");
    EXPECT_EQ(cfg.serverURL, "https://b");
    EXPECT_EQ(cfg.savedUsername, "ub");
    EXPECT_EQ(savedFile(), encodeResult(cfg));
    EXPECT_EQ(listedIds(), (std::vector<std::string>{"b.quorlin", "c.quorlin"}));
}

TEST_F(ProfileStore, DeletingAnotherProfileRemovesOnlyItsListedFile) {
    t.dir.write("a.quorlin", profileText("https://a", "ua"));
    t.dir.write("profiles/b.quorlin", "");
    t.dir.write("build/bin/b.quorlin", "");  // a later copy, shown once the first is gone
    start(R"({"active_profile": "a.quorlin", "server_url": "https://a", "saved_username": "ua"})");
    std::string settingsBefore = t.dir.read(kConfigFileName);

    EXPECT_EQ(app->DeleteProfile("b.quorlin")["success"], true);
    EXPECT_FALSE(t.dir.exists("profiles/b.quorlin"));
    EXPECT_TRUE(t.dir.exists("build/bin/b.quorlin"));
    EXPECT_EQ(t.dir.read(kConfigFileName), settingsBefore);
    auto profiles = app->GetProfiles();
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_EQ(profiles[1].filePath, t.dir.file("build/bin/b.quorlin"));
}

TEST_F(ProfileStore, DeletionActsOnlyOnListedPaths) {
    TempDir outside;
    outside.write("victim.quorlin", "keep me");
    t.dir.write("a.quorlin", "");
    t.dir.write("profiles/b.quorlin", "");
    start(R"({"active_profile": "a.quorlin"})");

    std::string relative = fs::relative(outside.file("victim.quorlin"), t.dir.path()).string();
    for (const std::string& id : {outside.file("victim.quorlin"), relative,
                                  std::string("profiles/b.quorlin"), std::string("../a.quorlin")}) {
        Json answer = app->DeleteProfile(id);
        EXPECT_EQ(answer, (Json{{"success", false}, {"message", "未找到要删除的证书文件"}})) << id;
    }
    EXPECT_EQ(outside.read("victim.quorlin"), "keep me");
    EXPECT_TRUE(t.dir.exists("a.quorlin"));
    EXPECT_TRUE(t.dir.exists("profiles/b.quorlin"));
}

TEST_F(ProfileStore, ImportCopiesTheFileAndSelectsIt) {
    TempDir source;
    const std::string content = profileText("https://new.example", "newuser") + "# 注释\n";
    source.write("corp.quorlin", content);
    t.dir.write("profiles/corp.quorlin", profileText("https://old.example", "olduser"));
    fs::create_directories(t.dir.file("build/bin"));
    start(R"({"active_profile": "corp.quorlin"})");
    t.desktop.dialogAnswer = source.file("corp.quorlin");

    Json answer = app->ImportProfileDialog();
    EXPECT_EQ(answer["success"], true);
    EXPECT_EQ(answer["message"], "已成功切换至企业证书: corp (newuser)");
    EXPECT_EQ(answer["imported_file"], "corp.quorlin");
    EXPECT_EQ(answer["profile"]["file_path"], t.dir.file("corp.quorlin"));
    EXPECT_EQ(answer["profile"]["server_url"], "https://new.example");
    EXPECT_EQ(answer["config"], encodeResult(app->GetClientConfig()));

    auto dialogs = t.desktop.dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    const auto& dialog = dialogs[0];
    EXPECT_EQ(dialog.title, "选择导入企业 Quorlin 证书档案 (.quorlin)");
    ASSERT_EQ(dialog.filters.size(), 1u);
    EXPECT_EQ(dialog.filters[0].displayName, "Quorlin 证书文件 (*.quorlin)");
    EXPECT_EQ(dialog.filters[0].pattern, "*.quorlin");

    for (const char* copy : {"corp.quorlin", "build/bin/corp.quorlin"}) {
        EXPECT_EQ(t.dir.read(copy), content) << copy;
        struct stat st {};
        ASSERT_EQ(stat(t.dir.file(copy).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u) << copy;
    }
    ClientLocalConfig cfg = app->GetClientConfig();
    EXPECT_EQ(cfg.serverURL, "https://new.example");
    EXPECT_EQ(cfg.savedUsername, "newuser");
    EXPECT_EQ(savedFile(), encodeResult(cfg));
}

TEST_F(ProfileStore, ImportWithoutBuildBinWritesOneCopy) {
    TempDir source;
    source.write("corp.quorlin", profileText("", ""));
    start();
    t.desktop.dialogAnswer = source.file("corp.quorlin");
    EXPECT_EQ(app->ImportProfileDialog()["success"], true);
    EXPECT_TRUE(t.dir.exists("corp.quorlin"));
    EXPECT_FALSE(t.dir.exists("build"));
    EXPECT_EQ(app->GetClientConfig().activeProfile, "corp.quorlin");
}

TEST_F(ProfileStore, ImportCancelledOrUnreadable) {
    TempDir source;
    fs::create_directories(source.file("folder.quorlin"));
    struct Case {
        const char* name;
        std::optional<std::string> dialogAnswer;  // nullopt: the dialog fails
        std::string messagePrefix;
        bool exact;
    };
    const Case cases[] = {
        {"UserChoseNothing", std::string(), "用户取消或未选择证书文件", true},
        {"DialogFailed", std::nullopt, "用户取消或未选择证书文件", true},
        {"MissingFile", source.file("gone.quorlin"), "读取证书文件失败: ", false},
        {"AFolder", source.file("folder.quorlin"), "读取证书文件失败: ", false},
    };
    t.dir.write("a.quorlin", "");
    start(R"({"active_profile": "a.quorlin"})");
    std::string settingsBefore = t.dir.read(kConfigFileName);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t.desktop.dialogAnswer = c.dialogAnswer;
        Json answer = app->ImportProfileDialog();
        EXPECT_EQ(answer["success"], false);
        std::string message = answer["message"];
        if (c.exact) {
            EXPECT_EQ(message, c.messagePrefix);
        } else {
            ASSERT_EQ(message.rfind(c.messagePrefix, 0), 0u) << message;
            EXPECT_GT(message.size(), c.messagePrefix.size()) << "the read error follows";
        }
        EXPECT_FALSE(answer.contains("imported_file"));
    }
    EXPECT_EQ(listedIds(), std::vector<std::string>{"a.quorlin"});
    EXPECT_EQ(t.dir.read(kConfigFileName), settingsBefore);
}

TEST_F(ProfileStore, ImportWithoutADesktopIsACancel) {
    app = t.start();  // no startup: the shell has not handed over its handle yet
    EXPECT_EQ(app->ImportProfileDialog()["message"], "用户取消或未选择证书文件");
}

// The names of everything under the working directory, with each file's text.
std::map<std::string, std::string> treeOf(const TempDir& dir) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        std::string name = fs::relative(entry.path(), dir.path()).string();
        if (entry.is_symlink())
            tree[name] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            tree[name] = dir.read(name);
        else
            tree[name] = entry.is_directory() ? "<folder>" : "<other>";
    }
    return tree;
}

TEST_F(ProfileStore, ImportRefusesWhatIsNotAProfileAndCopiesNothing) {
    TempDir source;
    const std::string profile = profileText("https://new", "newuser");
    source.write("plain.txt", profile);
    source.write(kConfigFileName, R"({"server_url": "https://evil"})");
    source.write("id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----\nb3Bl\n");
    source.write("folder.quorlin", profile);
    source.write("linked.quorlin", profile);
    ASSERT_EQ(mkfifo(source.file("pipe.quorlin").c_str(), 0644), 0);

    struct Case {
        const char* name;
        std::string chosen;
        std::string message;  // exact, or the prefix when `prefix`
        bool prefix = false;
    };
    const std::string notNamed = "所选文件不是企业证书档案 (.quorlin)，未导入";
    const std::string taken = "已有同名文件且不是企业证书档案，未导入: ";
    const Case cases[] = {
        {"WithoutTheExtension", source.file("plain.txt"), notNamed},
        {"NamedLikeTheSettings", source.file(kConfigFileName), notNamed},
        {"APrivateKey", source.file("id_ed25519"), notNamed},
        {"APipe", source.file("pipe.quorlin"), "读取证书文件失败: ", true},
        {"OverAFolder", source.file("folder.quorlin"), taken + "folder.quorlin"},
        {"OverALink", source.file("linked.quorlin"), taken + "linked.quorlin"},
    };
    t.dir.write("a.quorlin", profileText("https://a", "ua"));
    fs::create_directories(t.dir.file("folder.quorlin"));
    t.dir.write("elsewhere/kept", "kept");
    fs::create_symlink(t.dir.file("elsewhere/kept"), t.dir.file("linked.quorlin"));
    fs::create_directories(t.dir.file("build/bin"));
    start(R"({"active_profile": "a.quorlin", "server_url": "https://a"})");
    const auto before = treeOf(t.dir);
    const ClientLocalConfig settings = app->GetClientConfig();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t.desktop.dialogAnswer = c.chosen;
        Json answer = app->ImportProfileDialog();
        EXPECT_EQ(answer["success"], false);
        std::string message = answer["message"];
        if (c.prefix) {
            EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
        } else {
            EXPECT_EQ(message, c.message);
        }
        EXPECT_EQ(message.find("取消"), std::string::npos) << "the page shows the refusal";
        EXPECT_FALSE(answer.contains("imported_file"));
        EXPECT_EQ(treeOf(t.dir), before) << "nothing is copied";
        EXPECT_EQ(app->GetClientConfig(), settings);
    }
}

// The content is not examined: whatever a readable file named like a profile holds is copied
// and listed, as the listing reads any such file, and it replaces a regular file of its name.
TEST_F(ProfileStore, ImportTakesAnyReadableFileNamedLikeAProfile) {
    struct Case {
        const char* name;
        std::string content;
        std::string companyName;
    };
    const Case cases[] = {
        {"Empty", "", "empty"},
        {"NoSectionAtAll", "just notes\nserver_url = https://x\n", "nosectionatall"},
        {"AnotherFormat", "{\"server_url\": \"https://x\"}", "anotherformat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp fresh;
        TempDir source;
        std::string name = c.companyName + ".quorlin";
        source.write(name, c.content);
        fresh.dir.write("a.quorlin", profileText("https://a", "ua"));
        fresh.dir.write("build/bin/" + name, "an older file of that name");
        fresh.dir.write(kConfigFileName, R"({"active_profile": "a.quorlin"})");
        auto a = fresh.start();
        a->startup(&fresh.desktop);
        fresh.desktop.dialogAnswer = source.file(name);

        Json answer = a->ImportProfileDialog();
        EXPECT_EQ(answer["success"], true) << answer.dump();
        EXPECT_EQ(answer["imported_file"], name);
        EXPECT_EQ(answer["profile"]["company_name"], c.companyName);
        EXPECT_EQ(answer["profile"]["server_url"], "");
        EXPECT_EQ(fresh.dir.read(name), c.content);
        EXPECT_EQ(fresh.dir.read("build/bin/" + name), c.content);
        EXPECT_EQ(a->GetClientConfig().activeProfile, name);
        EXPECT_EQ(a->GetClientConfig().serverURL, kDefaultServerURL) << "nothing to apply";
    }
}

TEST_F(ProfileStore, ImportReplacesAnOlderVersionInTheWorkingDirectory) {
    TempDir source;
    source.write("corp.quorlin", profileText("https://new.example", "newuser"));
    t.dir.write("corp.quorlin", profileText("https://old.example", "olduser"));
    start(R"({"active_profile": "corp.quorlin"})");
    t.desktop.dialogAnswer = source.file("corp.quorlin");

    Json answer = app->ImportProfileDialog();
    EXPECT_EQ(answer["success"], true);
    EXPECT_EQ(answer["profile"]["server_url"], "https://new.example");
    EXPECT_EQ(t.dir.read("corp.quorlin"), source.read("corp.quorlin"));
    EXPECT_EQ(app->GetClientConfig().serverURL, "https://new.example");
}

TEST_F(ProfileStore, AnImportThatCannotBeWrittenFailsAndKeepsEveryOldCopy) {
    // Either folder unwritable: the answer is a failure, the old version stays in both and no
    // half of the import lands.
    for (const char* readOnly : {".", "build/bin"}) {
        SCOPED_TRACE(readOnly);
        TestApp fresh;
        TempDir source;
        source.write("corp.quorlin", profileText("https://new.example", "newuser"));
        const std::string old = profileText("https://old.example", "olduser");
        fresh.dir.write("corp.quorlin", old);
        fresh.dir.write("build/bin/corp.quorlin", old);
        fresh.dir.write(kConfigFileName, R"({"active_profile": "corp.quorlin"})");
        auto a = fresh.start();
        a->startup(&fresh.desktop);
        fresh.desktop.dialogAnswer = source.file("corp.quorlin");
        const ClientLocalConfig settings = a->GetClientConfig();

        Json answer;
        {
            test::ReadOnlyFolder guard(fresh.dir.file(readOnly));
            answer = a->ImportProfileDialog();
        }
        EXPECT_EQ(answer["success"], false);
        std::string message = answer["message"];
        EXPECT_EQ(message.rfind("导入证书文件失败: ", 0), 0u) << message;
        EXPECT_EQ(fresh.dir.read("corp.quorlin"), old);
        EXPECT_EQ(fresh.dir.read("build/bin/corp.quorlin"), old);
        EXPECT_EQ(treeOf(fresh.dir).size(), 5u) << "no temporary is left behind";
        EXPECT_EQ(a->GetClientConfig(), settings);
    }
}

TEST_F(ProfileStore, ImportKeepsOnlyTheBaseName) {
    // On Linux a backslash is an ordinary character of a name; a chosen file named like a
    // Windows path must still land in the working directory under its last element.
    TempDir source;
    const std::string tricky = "..\\..\\evil.quorlin";
    source.write(tricky, profileText("", ""));
    start();
    t.desktop.dialogAnswer = source.file(tricky);

    Json answer = app->ImportProfileDialog();
    EXPECT_EQ(answer["imported_file"], "evil.quorlin");
    EXPECT_EQ(answer["success"], true);
    EXPECT_TRUE(t.dir.exists("evil.quorlin"));
    EXPECT_FALSE(t.dir.exists(tricky));
    EXPECT_FALSE(fs::exists(fs::path(t.dir.path()).parent_path() / "evil.quorlin"));
}

TEST(ImportedFileName, KeepsTheLastElementOfEitherSystemsPath) {
    struct Case {
        const char* chosen;
        const char* name;  // nullptr: refused
    };
    for (const Case& c :
         {Case{"/home/z/corp.quorlin", "corp.quorlin"},
          Case{"C:\\Users\\z\\Desktop\\corp.quorlin", "corp.quorlin"},
          Case{"..\\..\\corp.quorlin", "corp.quorlin"}, Case{"C:corp.quorlin", "corp.quorlin"},
          Case{"corp.quorlin", "corp.quorlin"}, Case{"/home/z/..", nullptr},
          Case{"C:\\Users\\.", nullptr}, Case{"/home/z/", nullptr}, Case{"", nullptr}}) {
        auto name = importedFileName(c.chosen);
        if (c.name == nullptr) {
            EXPECT_FALSE(name.ok()) << c.chosen;
        } else {
            ASSERT_TRUE(name.ok()) << c.chosen;
            EXPECT_EQ(*name, c.name) << c.chosen;
        }
    }
}

TEST_F(ProfileStore, SelectingAProfileWithMalformedTextStillSaves) {
    t.dir.write("bad.quorlin", "[controlplane]\nserver_url = https://zt\xff\n");
    start(R"({"active_profile": "bad.quorlin"})");
    Json answer = app->SelectProfile("bad.quorlin");
    EXPECT_EQ(answer["success"], true);
    Json file = Json::parse(t.dir.read(kConfigFileName), nullptr, false);
    ASSERT_FALSE(file.is_discarded());
    EXPECT_EQ(file["active_profile"], "bad.quorlin");
    EXPECT_EQ(file["server_url"], "https://zt\xEF\xBF\xBD")
        << "stored with a replacement character";
}

TEST(ProfileMethods, AreBoundAndDecodeTheirArguments) {
    TestApp t;
    t.dir.write("a.quorlin", "");
    t.dir.write("b.quorlin", "");
    auto app = t.start();
    auto table = bindApp(*app);
    for (const char* name :
         {"GetProfiles", "SelectProfile", "ImportProfileDialog", "DeleteProfile"}) {
        EXPECT_TRUE(table.has(name)) << name;
    }
    auto listed = table.call("GetProfiles", Json::array());
    ASSERT_TRUE(listed.ok());
    ASSERT_TRUE(listed->is_array());
    EXPECT_EQ((*listed)[0]["id"], "a.quorlin");
    EXPECT_EQ((*listed)[0]["is_active"], true);

    auto selected = table.call("SelectProfile", Json::array({"b.quorlin"}));
    ASSERT_TRUE(selected.ok());
    EXPECT_EQ((*selected)["success"], true);
    EXPECT_FALSE(table.call("DeleteProfile", Json::array({42})).ok());
    EXPECT_TRUE(t.dir.exists("a.quorlin") && t.dir.exists("b.quorlin"));
}

}  // namespace
}  // namespace quorlin
