/*
 * Checks that writeRunErrorLog puts a regular file in place of a symlink at the log's path and
 * leaves the link's target as it was.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/run_error_log.h"
#include "tests/support/temp_dir.h"

namespace quorlin {
namespace {

namespace fs = std::filesystem;

TEST(RunErrorLog, APlantedLinkIsReplacedNotWrittenThrough) {
    test::TempDir dir;
    test::TempDir elsewhere;
    elsewhere.write("private", "keep me");
    // 0600 differs from the log's 0644, so a mode change made through the link would show.
    ASSERT_EQ(chmod(elsewhere.file("private").c_str(), 0600), 0);
    fs::create_symlink(elsewhere.file("private"), dir.file(kRunErrorLogName));

    writeRunErrorLog(dir.file(kRunErrorLogName), "no window");

    EXPECT_EQ(elsewhere.read("private"), "keep me");
    struct stat info {};
    ASSERT_EQ(stat(elsewhere.file("private").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the link's target keeps its mode";
    // lstat does not follow links, so a surviving symlink would fail the S_ISREG check.
    ASSERT_EQ(lstat(dir.file(kRunErrorLogName).c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << "the link itself is replaced by the log";
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_EQ(dir.read(kRunErrorLogName), "Run Error: no window\n");
}

}  // namespace
}  // namespace quorlin
