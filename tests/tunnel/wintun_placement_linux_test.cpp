// Placing the built-in driver library beside the executable and in the working directory.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/temp_dir.h"
#include "tunnel/wintun_placement.h"

namespace quorlin::tunnel {
namespace {

using test::TempDir;

// Two separate folders stand for the working directory and the executable's, passed to
// placeWintunImage in that order.
class WintunPlacement : public ::testing::Test {
  protected:
    TempDir work;
    TempDir exe;
};

TEST_F(WintunPlacement, PresentInWorkingDirectoryWritesNothing) {
    work.write("wintun.dll", "old");
    // A copy in the working directory settles the matter: it is not overwritten, and the
    // executable's folder is not filled either.
    placeWintunImage("IMAGE", work.path(), exe.path());
    EXPECT_EQ(work.read("wintun.dll"), "old");
    EXPECT_FALSE(exe.exists("wintun.dll"));
}

TEST_F(WintunPlacement, MissingEverywhereIsWrittenToBothWithExecutableMode) {
    placeWintunImage("IMAGE", work.path(), exe.path());
    EXPECT_EQ(work.read("wintun.dll"), "IMAGE");
    EXPECT_EQ(exe.read("wintun.dll"), "IMAGE");
    struct stat info {};
    ASSERT_EQ(stat(exe.file("wintun.dll").c_str(), &info), 0);
    // The mask strips the file type bits that st_mode also holds, leaving the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0755u);
}

TEST_F(WintunPlacement, PresentBesideExecutableOnlyStopsThere) {
    exe.write("wintun.dll", "old");
    // A copy beside the executable also ends the placement, so the working directory stays without
    // one.
    placeWintunImage("IMAGE", work.path(), exe.path());
    EXPECT_FALSE(work.exists("wintun.dll"));
}

TEST_F(WintunPlacement, UnknownExecutableStillFillsTheWorkingDirectory) {
    // nullopt stands for an executable folder that could not be found out.
    placeWintunImage("IMAGE", work.path(), std::nullopt);
    EXPECT_EQ(work.read("wintun.dll"), "IMAGE");
}

TEST_F(WintunPlacement, EmptyImageWritesNothing) {
    placeWintunImage("", work.path(), exe.path());
    EXPECT_FALSE(work.exists("wintun.dll"));
    EXPECT_FALSE(exe.exists("wintun.dll"));
    // Looks at the image linked into this build, not at the literal passed above.
    EXPECT_TRUE(wintunImage.empty()) << "this build carries no image";
}

}  // namespace
}  // namespace quorlin::tunnel
