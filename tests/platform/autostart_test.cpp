// The entry's text on both systems: how a path is quoted so that exactly this program starts.

#include "platform/autostart.h"

#include <gtest/gtest.h>

namespace quorlin {
namespace {

std::string execLine(const std::string& text) {
    auto at = text.find("\nExec=");
    return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

struct ExecCase {
    const char* name;
    const char* executable;
    const char* exec;
};

class DesktopEntryExec : public ::testing::TestWithParam<ExecCase> {};

TEST_P(DesktopEntryExec, QuotesThePathSoItIsOneArgument) {
    auto text = desktopEntryText({GetParam().executable, "/home/u"});
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(execLine(*text), GetParam().exec);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopEntryExec,
    ::testing::Values(ExecCase{"Plain", "/usr/bin/quorlin", "Exec=\"/usr/bin/quorlin\""},
                      ExecCase{"Spaces", "/opt/My Apps/quorlin", "Exec=\"/opt/My Apps/quorlin\""},
                      ExecCase{"ShellCharacters", "/opt/a$b`c\"d/q",
                               "Exec=\"/opt/a\\\\$b\\\\`c\\\\\"d/q\""},
                      ExecCase{"Backslash", "/opt/a\\b/q", "Exec=\"/opt/a\\\\\\\\b/q\""}),
    [](const auto& info) { return info.param.name; });

TEST(DesktopEntry, IsAValidApplicationEntryStartingInTheWorkingDirectory) {
    auto text = desktopEntryText({"/usr/bin/quorlin", "/home/u/work dir"});
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Quorlin\n"
              "Comment=Quorlin 零信任安全客户端\n"
              "Exec=\"/usr/bin/quorlin\"\n"
              "Path=/home/u/work dir\n"
              "Terminal=false\n"
              "X-GNOME-Autostart-enabled=true\n"
              "X-Quorlin-Autostart=true\n");
}

// Each refusal names the one path at fault, so that the user knows which to move.
struct RefusedCase {
    const char* name;
    AutostartTarget target;
    const char* message;
};

class DesktopEntryRefusal : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(DesktopEntryRefusal, NamesThePathAtFault) {
    auto text = desktopEntryText(GetParam().target);
    ASSERT_FALSE(text) << *text;
    EXPECT_EQ(text.error().message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopEntryRefusal,
    ::testing::Values(
        RefusedCase{"NoProgram", {"", "/home/u"}, "the executable's path is unknown"},
        RefusedCase{"LineBreakInProgram",
                    {"/opt/a\nExec=/bin/evil", "/home/u"},
                    "the program's path holds a control character: /opt/a\nExec=/bin/evil"},
        RefusedCase{"TabInProgram",
                    {"/opt/a\tb/q", "/home/u"},
                    "the program's path holds a control character: /opt/a\tb/q"},
        // GLib looks "/opt/100%%u/quorlin" up as it stands and never starts the entry.
        RefusedCase{"PercentInProgram",
                    {"/opt/100%u/quorlin", "/home/u"},
                    "the program's path holds a %, which the desktop cannot start: "
                    "/opt/100%u/quorlin"},
        RefusedCase{"LoneTrailingPercent",
                    {"/opt/q%", "/home/u"},
                    "the program's path holds a %, which the desktop cannot start: /opt/q%"},
        RefusedCase{"LineBreakInFolder",
                    {"/usr/bin/quorlin", "/home/u\nExec=/bin/evil"},
                    "the working folder holds a control character: /home/u\nExec=/bin/evil"},
        RefusedCase{"DeleteInFolder",
                    {"/usr/bin/quorlin", "/home/u\x7f"},
                    "the working folder holds a control character: /home/u\x7f"}),
    [](const auto& info) { return info.param.name; });

TEST(DesktopEntry, APercentInTheWorkingFolderIsHeldAsItStands) {
    // Path= takes no field codes, and GLib starts such an entry.
    auto text = desktopEntryText({"/usr/bin/quorlin", "/home/u/100% work"});
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_NE(text->find("\nPath=/home/u/100% work\n"), std::string::npos) << *text;
}

TEST(RunValue, IsTheQuotedPath) {
    EXPECT_EQ(*runValueData("C:\\Program Files\\Quorlin\\quorlin.exe"),
              "\"C:\\Program Files\\Quorlin\\quorlin.exe\"");
    EXPECT_FALSE(runValueData(""));
    EXPECT_FALSE(runValueData("C:\\a\" --evil \"b.exe"));
}

}  // namespace
}  // namespace quorlin
