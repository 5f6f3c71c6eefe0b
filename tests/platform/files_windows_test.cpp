#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>

#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace quorlin {
namespace {

namespace fs = std::filesystem;

// Names of the folder's entries, to see that no temporary file is left behind.
std::vector<std::string> entries(const test::TempDir& dir) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(fs::u8path(dir.path()))) {
        std::u8string name = entry.path().filename().u8string();
        out.emplace_back(name.begin(), name.end());
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(WindowsFiles, WholeFilesUnderUnicodeNamesRoundTrip) {
    test::TempDir dir;
    const std::string path = dir.file("配置 file.json");
    const std::string content = std::string("line\r\nzero\0byte", 15) + "密码";
    ASSERT_TRUE(writeWholeFile(path, content, 0644).ok());
    auto read = readWholeFile(path);
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(*read, content) << "bytes, no text-mode translation";
    EXPECT_TRUE(fs::exists(fs::u8path(path)));

    ASSERT_TRUE(writeWholeFile(path, "short", 0644).ok());
    EXPECT_EQ(*readWholeFile(path), "short") << "an existing file is truncated";
}

TEST(WindowsFiles, ReplaceSwapsTheWholeFileAndLeavesNoTemporary) {
    test::TempDir dir;
    const std::string path = dir.file("client_config.json");
    ASSERT_TRUE(replaceFileAtomically(path, "first", 0644).ok());
    ASSERT_TRUE(replaceFileAtomically(path, "second, longer", 0644).ok());
    EXPECT_EQ(*readWholeFile(path), "second, longer");
    EXPECT_EQ(entries(dir), std::vector<std::string>{"client_config.json"});
}

TEST(WindowsFiles, FailuresNameThePathAndLeaveNothing) {
    test::TempDir dir;
    auto missing = readWholeFile(dir.file("absent.json"));
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().message.find("absent.json"), std::string::npos);

    EXPECT_FALSE(replaceFileAtomically(dir.file("no/such/folder/x.json"), "x", 0644).ok());
    // A folder in the way of the rename: the replacement fails and its temporary goes.
    fs::create_directory(fs::u8path(dir.file("taken")));
    EXPECT_FALSE(replaceFileAtomically(dir.file("taken"), "x", 0644).ok());
    EXPECT_EQ(entries(dir), std::vector<std::string>{"taken"});
}

TEST(WindowsFiles, APipeIsRefusedWithoutWaitingForData) {
    const std::string name =
        "\\\\.\\pipe\\quorlin-files-test-" + std::to_string(GetCurrentProcessId());
    HANDLE server = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT,
                                     1, 4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    auto reading = std::async(std::launch::async, [&] { return readWholeFile(name); });
    bool finished = reading.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    CloseHandle(server);  // ends a read that waits for data
    ASSERT_TRUE(finished) << "reading a pipe waited for data";
    auto read = reading.get();
    ASSERT_FALSE(read.ok());
    EXPECT_NE(read.error().message.find("not a regular file"), std::string::npos)
        << read.error().message;
}

TEST(WindowsFiles, TemporaryNamesCannotBeTakenAhead) {
    test::TempDir dir;
    const std::string path = dir.file("client_config.json");
    // Names a per-process counter would pick, as far as earlier tests could have moved it.
    for (int n = 0; n < 64; ++n)
        dir.write("client_config.json.tmp-" + std::to_string(GetCurrentProcessId()) + "-" +
                      std::to_string(n),
                  "planted");
    for (int i = 0; i < 3; ++i) {
        auto written = replaceFileAtomically(path, "{}", 0644);
        ASSERT_TRUE(written.ok()) << written.error().message;
    }
    EXPECT_EQ(*readWholeFile(path), "{}");
    EXPECT_EQ(entries(dir).size(), 65u);
}

TEST(WindowsFiles, AStagedFileReplacesOnlyWhenCommitted) {
    test::TempDir dir;
    const std::string path = dir.file("corp.quorlin");
    ASSERT_TRUE(writeWholeFile(path, "old", 0600).ok());
    {
        auto staged = stageFile(path, "new", 0600);
        ASSERT_TRUE(staged.ok()) << staged.error().message;
    }
    EXPECT_EQ(*readWholeFile(path), "old");
    EXPECT_EQ(entries(dir), std::vector<std::string>{"corp.quorlin"});
    auto staged = stageFile(path, "new", 0600);
    ASSERT_TRUE(staged.ok());
    ASSERT_TRUE(staged->commit().ok());
    EXPECT_EQ(*readWholeFile(path), "new");
    EXPECT_EQ(entries(dir), std::vector<std::string>{"corp.quorlin"});
}

TEST(WindowsFiles, MovingAsideNeverReplaces) {
    test::TempDir dir;
    ASSERT_TRUE(writeWholeFile(dir.file("a"), "first", 0644).ok());
    auto moved = moveAsideUnlessTaken(dir.file("a"), dir.file("a.bad"));
    ASSERT_TRUE(moved.ok()) << moved.error().message;
    EXPECT_TRUE(*moved);
    EXPECT_FALSE(entryExists(dir.file("a")));
    EXPECT_TRUE(entryExists(dir.file("a.bad")));

    ASSERT_TRUE(writeWholeFile(dir.file("a"), "second", 0644).ok());
    moved = moveAsideUnlessTaken(dir.file("a"), dir.file("a.bad"));
    ASSERT_TRUE(moved.ok()) << moved.error().message;
    EXPECT_FALSE(*moved);
    EXPECT_EQ(*readWholeFile(dir.file("a")), "second");
    EXPECT_EQ(*readWholeFile(dir.file("a.bad")), "first");
    EXPECT_FALSE(moveAsideUnlessTaken(dir.file("gone"), dir.file("gone.bad")).ok());
}

}  // namespace
}  // namespace quorlin
