#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace quorlin {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::vector<std::string> entries(const TempDir& dir) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

unsigned modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mode;
}

TEST(Files, ReadingAPipeIsRefusedWithoutWaitingForAWriter) {
    TempDir dir;
    const std::string pipe = dir.file("client_config.json");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    auto reading = std::async(std::launch::async, [&] { return readWholeFile(pipe); });
    if (reading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Let the blocked reader go, so that the test ends.
        int writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            close(writer);
        FAIL() << "reading a pipe without a writer blocked";
    }
    auto read = reading.get();
    ASSERT_FALSE(read.ok());
    EXPECT_NE(read.error().message.find("not a regular file"), std::string::npos);
}

TEST(Files, WritesReplaceAPlantedLinkAndLeaveItsTargetAlone) {
    TempDir dir;
    TempDir elsewhere;
    elsewhere.write("victim", "precious");
    ASSERT_EQ(chmod(elsewhere.file("victim").c_str(), 0600), 0);
    using Write = Result<void> (*)(const std::string&, const std::string&, mode_t);
    for (Write write : {Write{&writeWholeFile}, Write{&replaceFileAtomically}}) {
        fs::remove(dir.file("out"));
        fs::create_symlink(elsewhere.file("victim"), dir.file("out"));
        ASSERT_TRUE(write(dir.file("out"), "new", 0644).ok());
        EXPECT_EQ(elsewhere.read("victim"), "precious");
        EXPECT_EQ(modeOf(elsewhere.file("victim")) & 0777, 0600u);
        EXPECT_TRUE(S_ISREG(modeOf(dir.file("out"))));
        EXPECT_EQ(modeOf(dir.file("out")) & 0777, 0644u);
        EXPECT_EQ(dir.read("out"), "new");
    }
}

TEST(Files, TemporaryNamesCannotBeTakenAhead) {
    // Links planted under names a counter would pick neither stop a write nor are followed.
    TempDir dir;
    TempDir elsewhere;
    elsewhere.write("victim", "precious");
    const std::string target = dir.file("client_config.json");
    for (int n = 0; n < 8; ++n) {
        fs::create_symlink(elsewhere.file("victim"),
                           target + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(n));
    }
    for (int i = 0; i < 3; ++i) {
        auto written = replaceFileAtomically(target, "{}", 0644);
        ASSERT_TRUE(written.ok()) << written.error().message;
    }
    EXPECT_EQ(dir.read("client_config.json"), "{}");
    EXPECT_EQ(elsewhere.read("victim"), "precious");
    EXPECT_EQ(entries(dir).size(), 9u) << "no temporary is left behind";
}

TEST(Files, AStagedFileReplacesOnlyWhenCommitted) {
    TempDir dir;
    dir.write("profile", "old");
    {
        auto staged = stageFile(dir.file("profile"), "new", 0600);
        ASSERT_TRUE(staged.ok()) << staged.error().message;
        EXPECT_EQ(dir.read("profile"), "old");
    }
    EXPECT_EQ(dir.read("profile"), "old");
    EXPECT_EQ(entries(dir), std::vector<std::string>{"profile"}) << "a dropped stage goes";

    auto staged = stageFile(dir.file("profile"), "new", 0600);
    ASSERT_TRUE(staged.ok());
    ASSERT_TRUE(staged->commit().ok());
    EXPECT_EQ(dir.read("profile"), "new");
    EXPECT_EQ(modeOf(dir.file("profile")) & 0777, 0600u);
    EXPECT_EQ(entries(dir), std::vector<std::string>{"profile"});
}

TEST(Files, AFailedReplacementNamesTheTargetAndLeavesNothing) {
    TempDir dir;
    fs::create_directory(dir.file("taken"));
    auto written = replaceFileAtomically(dir.file("taken"), "x", 0644);
    ASSERT_FALSE(written.ok());
    EXPECT_NE(written.error().message.find(dir.file("taken") + ":"), std::string::npos)
        << written.error().message;
    EXPECT_EQ(entries(dir), std::vector<std::string>{"taken"});
    EXPECT_FALSE(replaceFileAtomically(dir.file("no/such/folder/x"), "x", 0644).ok());
}

TEST(Files, MovingAsideNeverReplaces) {
    TempDir dir;
    dir.write("a", "first");
    auto moved = moveAsideUnlessTaken(dir.file("a"), dir.file("a.bad"));
    ASSERT_TRUE(moved.ok()) << moved.error().message;
    EXPECT_TRUE(*moved);
    EXPECT_FALSE(entryExists(dir.file("a")));
    EXPECT_EQ(dir.read("a.bad"), "first");

    dir.write("a", "second");
    moved = moveAsideUnlessTaken(dir.file("a"), dir.file("a.bad"));
    ASSERT_TRUE(moved.ok());
    EXPECT_FALSE(*moved);
    EXPECT_EQ(dir.read("a"), "second");
    EXPECT_EQ(dir.read("a.bad"), "first");

    EXPECT_FALSE(moveAsideUnlessTaken(dir.file("gone"), dir.file("gone.bad")).ok());
    fs::create_symlink("nowhere", dir.file("dangling"));
    EXPECT_TRUE(entryExists(dir.file("dangling")));
}

}  // namespace
}  // namespace quorlin
