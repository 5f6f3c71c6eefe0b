// Closing the window: quits unless the user keeps the tunnel in the tray, a choice kept in a
// file of its own.

#include "shell/close_to_tray.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace quorlin {
namespace {

TEST(CloseToTray, ClosingHidesOnlyWhenAskedWithATunnelAndATrayToKeepItIn) {
    struct Case {
        bool keep, host, tunnel, hides;
    };
    const Case cases[] = {
        {false, true, true, false},  // the default: quit and take the tunnel down
        {true, true, true, true},   {true, false, true, false},
        {true, true, false, false}, {false, false, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(closingHides(c.keep, c.host, c.tunnel), c.hides)
            << c.keep << " " << c.host << " " << c.tunnel;
}

TEST(CloseToTray, TheChoiceSurvivesARestartAndABadFileMeansOff) {
    test::TempDir dir;
    const std::string path = dir.file(kCloseToTrayFileName);
    EXPECT_FALSE(CloseToTray(path).on()) << "no file";

    CloseToTray first(path);
    first.set(true);
    EXPECT_TRUE(first.on());
    EXPECT_TRUE(CloseToTray(path).on()) << "read back at the next start";
    first.set(false);
    EXPECT_FALSE(CloseToTray(path).on());

    for (const char* damaged : {"", "{\"keep_tunnel_on_close\": tr", "[true]",
                                "{\"keep_tunnel_on_close\": 1}", "{\"other\": true}"}) {
        dir.write(kCloseToTrayFileName, damaged);
        EXPECT_FALSE(CloseToTray(path).on()) << damaged;
    }
}

}  // namespace
}  // namespace quorlin
