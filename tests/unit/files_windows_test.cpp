/*
 * Whole files are written, read and atomically replaced on Windows in a temporary folder, using
 * UTF-8 paths. Success is judged by the exact bytes read back, and for replacement also by a
 * listing of the folder, which must show no leftover temporary file.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace quorlin {
namespace {

namespace fs = std::filesystem;

// Names of the folder's entries, to see that no temporary file is left behind.
std::vector<std::string> entries(const test::TempDir& dir) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(fs::u8path(dir.path()))) {
        // In C++20 u8string holds char8_t, which does not convert to std::string, so the bytes are
        // copied over one by one.
        std::u8string name = entry.path().filename().u8string();
        out.emplace_back(name.begin(), name.end());
    }
    return out;
}

TEST(WindowsFiles, WholeFilesUnderUnicodeNamesRoundTrip) {
    test::TempDir dir;
    const std::string path = dir.file("配置 file.json");
    // The explicit length of 15 keeps the zero byte and the four letters after it; without it the
    // string would stop at the zero, after 10 bytes.
    const std::string content = std::string("line\r\nzero\0byte", 15) + "密码";
    ASSERT_TRUE(writeWholeFile(path, content, 0644).ok());
    auto read = readWholeFile(path);
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(*read, content) << "bytes, no text-mode translation";
    EXPECT_TRUE(fs::exists(fs::u8path(path)));

    // The new content is shorter than the old, so any old bytes left behind would show up at the
    // end.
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

    // The parent folders do not exist, and the replacement is expected to fail rather than create
    // them. The listing at the end of the test confirms that.
    EXPECT_FALSE(replaceFileAtomically(dir.file("no/such/folder/x.json"), "x", 0644).ok());
    // A folder in the way of the rename: the replacement fails and its temporary goes.
    fs::create_directory(fs::u8path(dir.file("taken")));
    EXPECT_FALSE(replaceFileAtomically(dir.file("taken"), "x", 0644).ok());
    EXPECT_EQ(entries(dir), std::vector<std::string>{"taken"});
}

}  // namespace
}  // namespace quorlin
