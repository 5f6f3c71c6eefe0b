// Where the client works: it moves out of its own folder only when that folder cannot take
// its settings.

#include "platform/work_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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

TEST_F(WorkFolder, MovesOnlyOutOfAFolderThatCannotTakeTheSettings) {
    const fs::path program = root_ / "program";
    const fs::path elsewhere = root_ / "elsewhere";
    const fs::path user = root_ / "user" / "Quorlin";
    struct Case {
        const char* name;
        fs::path current;
        std::optional<fs::path> program;
        std::vector<fs::path> writable;
        fs::path user;
        std::optional<fs::path> expected;
    };
    for (const Case& c : {
             Case{"WritableStays", elsewhere, program, {elsewhere, program}, user, std::nullopt},
             Case{"InstalledFromItsShortcut", program, program, {}, user, user},
             Case{"SpelledThroughDotDot", elsewhere / ".." / "program", program, {}, user, user},
             Case{
                 "AtLogOnWithAWritableProgramFolder", elsewhere, program, {program}, user, program},
             Case{"AtLogOnInstalled", elsewhere, program, {}, user, user},
             Case{"ProgramFolderUnknown", elsewhere, std::nullopt, {}, user, user},
             Case{"NowhereToGo", program, program, {}, fs::path(), std::nullopt},
         }) {
        auto writable = [&](const fs::path& folder) {
            for (const fs::path& w : c.writable)
                if (folder == w)
                    return true;
            return false;
        };
        EXPECT_EQ(workFolderToMoveTo(c.current, c.program, writable, c.user), c.expected) << c.name;
    }
}

TEST_F(WorkFolder, AFileCanBeMadeOnlyInAFolderThatExists) {
    EXPECT_TRUE(canCreateFileIn(root_ / "program"));
    EXPECT_TRUE(fs::is_empty(root_ / "program")) << "the probe leaves nothing behind";
    EXPECT_FALSE(canCreateFileIn(root_ / "missing"));
}

}  // namespace
}  // namespace quorlin
