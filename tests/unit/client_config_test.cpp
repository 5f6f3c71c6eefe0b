/*
 * Starts an app on a temporary folder and checks how its settings get from the file into memory
 * and back. The load cases write a file before the start and compare the result with the defaults
 * plus the fields that could be used. The save tests change the current settings, save them, and
 * look at the answer, the file and the settings in memory. A second start on the same TestApp
 * plays the restart: it shares the folder and the password protector with the first, so what it
 * knows comes from them. Other tests put damaged files, pipes or a read-only folder in the way.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>

#include "app/app.h"
#include "app/bound_methods.h"
#include "platform/log.h"
#include "tests/fakes/test_app.h"
#include "tests/support/read_only_folder.h"

namespace quorlin {
namespace {

using test::TestApp;

// The id expected when the file names none. The exact file text in the first save test repeats it,
// so the two must change together.
constexpr const char* kComputedId = "UUID-504331-aa:bb:cc:dd:ee:01";

struct LoadCase {
    const char* name;
    const char* fileText;  // nullptr: no file
    // The complete settings after loading, so a field that changed by accident fails the case too.
    ClientLocalConfig expected;
};

// Builds the expected settings. The computed id is set before the change runs, so that a case can
// override it, as the one with a stored empty id does.
ClientLocalConfig defaultsWith(auto&& change) {
    ClientLocalConfig cfg;
    cfg.deviceUUID = kComputedId;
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
    // The file is there afterwards exactly when the case supplied one.
    EXPECT_EQ(t.dir.exists(kConfigFileName), GetParam().fileText != nullptr)
        << "loading must not create or rewrite the file";
}

// A value of the wrong kind costs its own field alone: with "1380" as text the mtu keeps its
// default, while the keep-alive of 10 and the routing mode beside it are taken. Text that does not
// parse, or is not an object, costs everything, even a server_url that was complete before the
// cut. An empty string counts as a stored value; null does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigLoad,
    ::testing::Values(
        LoadCase{"NoFile", nullptr, defaultsWith([](auto&) {})},
        LoadCase{"OnlyServerUrl", R"({"server_url": "https://zt.example:9443"})",
                 defaultsWith([](auto& c) { c.serverURL = "https://zt.example:9443"; })},
        LoadCase{"MtuAsTextKeepsDefaultButTakesTheRest",
                 R"({"mtu": "1380", "keepalive_sec": 10, "routing_mode": "global"})",
                 defaultsWith([](auto& c) {
                     c.keepAliveSec = 10;
                     c.routingMode = "global";
                 })},
        LoadCase{"NumberWithFractionIsTheWrongKind", R"({"mtu": 1400.5, "auto_connect": true})",
                 defaultsWith([](auto& c) { c.autoConnect = true; })},
        LoadCase{"TruncatedJsonLoadsDefaults", R"({"server_url": "http://10.0.0.1", "mtu": 13)",
                 defaultsWith([](auto&) {})},
        LoadCase{"NotAnObject", R"(["server_url"])", defaultsWith([](auto&) {})},
        LoadCase{"NullLeavesTheField", R"({"active_profile": null, "saved_username": "zhang"})",
                 defaultsWith([](auto& c) { c.savedUsername = "zhang"; })},
        LoadCase{"StoredEmptyDeviceIdStaysEmpty", R"({"device_uuid": ""})",
                 defaultsWith([](auto& c) { c.deviceUUID = ""; })},
        LoadCase{"UnknownKeysIgnored", R"({"theme": "dark", "start_on_boot": true})",
                 defaultsWith([](auto& c) { c.startOnBoot = true; })},
        LoadCase{"IntegersBeyondTheRangeAreTheWrongKind",
                 R"({"mtu": 18446744073709551615, "keepalive_sec": 9223372036854775808,
                     "routing_mode": "global"})",
                 defaultsWith([](auto& c) { c.routingMode = "global"; })},
        LoadCase{"TheRangesEndsAreTaken",
                 R"({"mtu": 9223372036854775807, "keepalive_sec": -9223372036854775808})",
                 defaultsWith([](auto& c) {
                     // Loading sets no tighter limit than the 64-bit range: this value is taken,
                     // while one more, as in the case above, is the wrong kind.
                     c.mtu = INT64_MAX;
                     c.keepAliveSec = INT64_MIN;
                 })}),
    [](const auto& info) { return info.param.name; });

TEST(ConfigSave, WritesTwelveKeysInOrderWithTwoSpaceIndent) {
    TestApp t;
    auto app = t.start();
    ClientLocalConfig cfg = app->GetClientConfig();
    cfg.serverURL = "http://10.1.1.1:8080";
    // The answer is a message for the user and also the way success is told from failure; a failed
    // save answers with a different text.
    EXPECT_EQ(app->SaveClientConfig(cfg), "配置已保存并生效");

    // Compared byte for byte, so key order, indent and the missing newline at the end all count.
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
    // The mask leaves the permission bits: the owner may write, everyone else may read.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(ConfigSave, RememberOffEmptiesThePasswordInFileAndMemory) {
    TestApp t;
    auto app = t.start();
    ClientLocalConfig cfg = app->GetClientConfig();
    cfg.rememberPassword = false;
    // A password is handed over although remembering is off; the save must drop it from its own
    // copy of the settings as well as from the file.
    cfg.savedPassword = "s3cret-pass";
    app->SaveClientConfig(cfg);
    EXPECT_EQ(app->GetClientConfig().savedPassword, "");
    EXPECT_EQ(t.dir.read(kConfigFileName).find("s3cret"), std::string::npos);
    // A fresh start reads the file again, so this shows what a restart would find.
    EXPECT_EQ(t.start()->GetClientConfig().savedPassword, "");
}

TEST(ConfigSave, ProtectedPasswordNeverInFileAndSurvivesRestart) {
    TestApp t;
    auto app = t.start();
    ClientLocalConfig cfg = app->GetClientConfig();
    cfg.rememberPassword = true;
    // Ampersand, space and multibyte characters make the round trip cover more than plain letters.
    cfg.savedPassword = "Pa&ss 密码";
    app->SaveClientConfig(cfg);

    std::string file = t.dir.read(kConfigFileName);
    EXPECT_EQ(file.find("Pa&ss"), std::string::npos);
    EXPECT_EQ(file.find("密码"), std::string::npos);
    Json stored = Json::parse(file);
    // rfind with position 0 matches at the start alone, so this asks whether the stored text
    // begins with the marker.
    EXPECT_EQ(stored["saved_password"].get<std::string>().rfind(kProtectedPasswordMarker, 0), 0u);

    EXPECT_EQ(t.start()->GetClientConfig().savedPassword, "Pa&ss 密码");
}

TEST(ConfigSave, PlainPasswordFromAnOlderFileIsTakenThenProtected) {
    TestApp t;
    // The value lacks the marker, so it is taken as the password itself.
    t.dir.write(kConfigFileName, R"({"remember_password": true, "saved_password": "old-plain"})");
    auto app = t.start();
    EXPECT_EQ(app->GetClientConfig().savedPassword, "old-plain");

    // Loading leaves the file as it is; the plain text goes away at the next save, even one that
    // changes nothing.
    app->SaveClientConfig(app->GetClientConfig());
    EXPECT_EQ(t.dir.read(kConfigFileName).find("old-plain"), std::string::npos);
    EXPECT_EQ(t.start()->GetClientConfig().savedPassword, "old-plain");
}

TEST(ConfigSave, PasswordProtectedForAnotherUserLoadsEmpty) {
    TestApp t;
    {
        // This app lives in its own block, so it is gone before the protector is exchanged below.
        auto app = t.start();
        ClientLocalConfig cfg = app->GetClientConfig();
        cfg.rememberPassword = true;
        cfg.savedPassword = "mine";
        app->SaveClientConfig(cfg);
    }
    test::TempDir otherKeys;
    // Same settings file but another key, which is how a file protected for a different user looks
    // to the app.
    t.secrets = makeKeyFileProtector(otherKeys.file("secret.key"));
    auto app = t.start();
    // A password that cannot be recovered loads as empty, not as its protected text, and the wish
    // to remember it survives.
    EXPECT_EQ(app->GetClientConfig().savedPassword, "");
    EXPECT_TRUE(app->GetClientConfig().rememberPassword);
}

TEST(ConfigSave, FieldsMissingFromThePageObjectBecomeEmpty) {
    TestApp t;
    auto app = t.start();
    BoundTable table = bindApp(*app);
    auto saved = table.call("SaveClientConfig", Json::parse(R"([{"server_url": "http://h"}])"));
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    // An object from the page replaces the settings as a whole. Keys it lacks become empty,
    // whereas keys missing from the file keep their defaults.
    ClientLocalConfig expected = zeroClientConfig();
    expected.serverURL = "http://h";
    EXPECT_EQ(app->GetClientConfig(), expected);
}

TEST(ConfigSave, PageObjectWithTextForANumberIsRefusedAndChangesNothing) {
    // An integer beyond the 64-bit range is refused like text, never wrapped around.
    for (const Json& mtu : {Json(""), Json(UINT64_MAX), Json(uint64_t{1} << 63)}) {
        SCOPED_TRACE(mtu.dump());
        TestApp t;
        auto app = t.start();
        BoundTable table = bindApp(*app);
        ClientLocalConfig before = app->GetClientConfig();
        // The object is complete and valid but for the mtu, and its server_url differs, so
        // settings applied in part would show in the comparison below.
        Json object = encodeResult(before);
        object["server_url"] = "http://changed";
        object["mtu"] = mtu;
        auto saved = table.call("SaveClientConfig", Json::array({object}));
        EXPECT_FALSE(saved.ok());
        EXPECT_EQ(app->GetClientConfig(), before);
        // No file existed before the call, so finding one would mean that the refused settings
        // were written.
        EXPECT_FALSE(t.dir.exists(kConfigFileName));
    }
}

TEST(ConfigSave, ReplacesTheFileWithoutLeavingTemporaries) {
    TestApp t;
    auto app = t.start();
    for (int i = 0; i < 3; ++i)
        app->SaveClientConfig(app->GetClientConfig());
    int files = 0;
    // Counts every entry in the folder, so a temporary file left by any of the three saves would
    // raise the number above one.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(t.dir.path()))
        ++files;
    EXPECT_EQ(files, 1);
}

TEST(ConfigLoad, APipeInPlaceOfTheFileLoadsTheDefaultsAtOnce) {
    TestApp t;
    const std::string pipe = t.dir.file(kConfigFileName);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    // Opening a pipe for reading normally blocks until a writer comes, so the start runs on
    // another thread, where the test can put a time limit on it.
    auto starting = std::async(std::launch::async, [&] { return t.start(); });
    if (starting.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // The future's destructor waits for the thread, so FAIL could not return while the start
        // still hung. With O_NONBLOCK this open fails at once if nobody is reading, so it cannot
        // hang itself.
        int writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);  // lets the blocked start go
        if (writer >= 0)
            close(writer);
        FAIL() << "the start waited for a writer of the pipe";
    }
    EXPECT_EQ(starting.get()->GetClientConfig(), defaultsWith([](auto&) {}));
}

TEST(ConfigSave, AFileThatCannotBeWrittenIsAnsweredAsAFailure) {
    TestApp t;
    t.dir.write(kConfigFileName, R"({"server_url": "http://before"})");
    auto app = t.start();
    ClientLocalConfig cfg = app->GetClientConfig();
    cfg.serverURL = "http://after";
    std::string answer;
    {
        // The folder is read-only for this block alone; the object's end makes it writable again
        // for the save further down.
        test::ReadOnlyFolder readOnly(t.dir.path());
        answer = app->SaveClientConfig(cfg);
    }
    // The failure text must open the answer, since the write error follows it.
    EXPECT_EQ(answer.rfind("配置保存失败，仅本次运行有效: ", 0), 0u) << answer;
    EXPECT_NE(answer.find(t.dir.file(kConfigFileName)), std::string::npos)
        << "the write error follows: " << answer;
    EXPECT_EQ(app->GetClientConfig(), cfg) << "the settings hold for this run";
    // The earlier file is intact, so a failed save does not cost the settings already on disk.
    EXPECT_EQ(t.dir.read(kConfigFileName), R"({"server_url": "http://before"})");

    EXPECT_EQ(app->SaveClientConfig(cfg), "配置已保存并生效") << "a writable folder again";
    EXPECT_EQ(Json::parse(t.dir.read(kConfigFileName))["server_url"], "http://after");
}

// Captures the log lines of one test.
struct CapturedLog {
    std::vector<std::string> lines;
    CapturedLog() {
        // The sink keeps a pointer to this object, so the object must stay where it is while the
        // sink is set.
        setLogSink([this](const std::string& line) { lines.push_back(line); });
    }
    // Takes the sink out before lines is destroyed; a later log line would otherwise write into a
    // dead vector.
    ~CapturedLog() { setLogSink({}); }
};

TEST(ConfigSave, AFileWithoutARecordIsKeptOnceBeforeItIsReplaced) {
    const std::string damaged = R"({"server_url": "http://10.0.0.1", "mtu": 13)";
    const std::string kept = "配置文件无法读取或已损坏，已另存为 client_config.json.bad";
    struct Case {
        const char* name;
        std::string file;                  // the settings file's text
        std::optional<std::string> older;  // a damaged copy kept before
        std::string expectedBad;           // the .bad file's text afterwards; empty: none
        std::vector<std::string> expectedLog;
    };
    // What counts as damage is text that gives no JSON object. {"mtu": "x"} is still an object, so
    // it is replaced without a copy or a log line. A copy that is already there wins: its text
    // stays "older", and the log says that the damaged file was overwritten.
    const Case cases[] = {
        {"TruncatedJson", damaged, std::nullopt, damaged, {"[Quorlin Client] " + kept + "\n"}},
        {"NotAnObject", "[1, 2]", std::nullopt, "[1, 2]", {"[Quorlin Client] " + kept + "\n"}},
        {"AnEarlierCopyStays",
         damaged,
         std::string("older"),
         "older",
         {"[Quorlin Client] 配置文件无法读取或已损坏，client_config.json.bad "
          "已存在，原文件被新配置覆盖\n"}},
        {"ARecordWithWrongKindsIsNoDamage", R"({"mtu": "x"})", std::nullopt, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp t;
        t.dir.write(kConfigFileName, c.file);
        if (c.older)
            t.dir.write(std::string(kConfigFileName) + ".bad", *c.older);
        auto app = t.start();
        // Installed after the start, so lines logged while loading are not counted.
        CapturedLog log;
        EXPECT_EQ(app->SaveClientConfig(app->GetClientConfig()), "配置已保存并生效");
        // By now the file holds good settings, so this save must neither make a copy nor log
        // again.
        app->SaveClientConfig(app->GetClientConfig());

        const std::string bad = std::string(kConfigFileName) + ".bad";
        EXPECT_EQ(t.dir.exists(bad), !c.expectedBad.empty());
        if (!c.expectedBad.empty()) {
            EXPECT_EQ(t.dir.read(bad), c.expectedBad);
        }
        // Whatever happened to the old file, the new one holds the current settings.
        EXPECT_EQ(Json::parse(t.dir.read(kConfigFileName)), encodeResult(app->GetClientConfig()));
        EXPECT_EQ(log.lines, c.expectedLog) << "one line, at the first save only";
    }
}

TEST(ConfigSave, APipeInPlaceOfTheFileIsMovedAsideAndReplaced) {
    TestApp t;
    auto app = t.start();
    // The pipe is made after the start, so the save is the first to meet it.
    ASSERT_EQ(mkfifo(t.dir.file(kConfigFileName).c_str(), 0644), 0);
    CapturedLog log;
    EXPECT_EQ(app->SaveClientConfig(app->GetClientConfig()), "配置已保存并生效");
    struct stat info {};
    // lstat describes the entry itself and does not open it, which for a pipe could block.
    ASSERT_EQ(lstat(t.dir.file(std::string(kConfigFileName) + ".bad").c_str(), &info), 0);
    // The .bad entry is still a pipe, so it was renamed; there is no content that could have been
    // copied.
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    // The read returns the settings, so an ordinary file has taken the place of the pipe.
    EXPECT_EQ(Json::parse(t.dir.read(kConfigFileName)), encodeResult(app->GetClientConfig()));
    EXPECT_EQ(log.lines.size(), 1u);
}

}  // namespace
}  // namespace quorlin
