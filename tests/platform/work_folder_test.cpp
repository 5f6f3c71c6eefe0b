// Where the client works: it moves out of its own folder only when that folder cannot take
// its settings.

#include "platform/work_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace quorlin {
namespace {

namespace fs = std::filesystem;

class WorkFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("quorlin-work-folder-" +
                 std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(root_ / "program");
        fs::create_directories(root_ / "elsewhere");
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

TEST_F(WorkFolder, MovesOnlyOutOfTheProgramsOwnUnwritableFolder) {
    const fs::path program = root_ / "program";
    const fs::path user = root_ / "user" / "Quorlin";
    auto never = [](const fs::path&) { return false; };
    auto always = [](const fs::path&) { return true; };
    struct Case {
        const char* name;
        fs::path current;
        std::optional<fs::path> program;
        bool writable;
        fs::path user;
        std::optional<fs::path> expected;
    };
    for (const Case& c : {
             Case{"ProgramFolderUnwritable", program, program, false, user, user},
             Case{"SpelledThroughDotDot", root_ / "elsewhere" / ".." / "program", program, false,
                  user, user},
             Case{"ProgramFolderWritable", program, program, true, user, std::nullopt},
             Case{"StartedElsewhereUnwritable", root_ / "elsewhere", program, false, user,
                  std::nullopt},
             Case{"ProgramFolderUnknown", program, std::nullopt, false, user, std::nullopt},
             Case{"NoUserFolder", program, program, false, fs::path(), std::nullopt},
             Case{"CurrentFolderGone", root_ / "missing", program, false, user, std::nullopt},
         }) {
        auto moved = workFolderToMoveTo(c.current, c.program, c.writable ? always : never, c.user);
        EXPECT_EQ(moved, c.expected) << c.name;
    }
}

TEST_F(WorkFolder, AFileCanBeMadeOnlyInAFolderThatExists) {
    EXPECT_TRUE(canCreateFileIn(root_ / "program"));
    EXPECT_TRUE(fs::is_empty(root_ / "program")) << "the probe leaves nothing behind";
    EXPECT_FALSE(canCreateFileIn(root_ / "missing"));
}

}  // namespace
}  // namespace quorlin
