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
                      ExecCase{"FieldCode", "/opt/100%u/quorlin", "Exec=\"/opt/100%%u/quorlin\""},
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

TEST(DesktopEntry, RefusesPathsItCannotHold) {
    EXPECT_FALSE(desktopEntryText({"", "/home/u"}));
    EXPECT_FALSE(desktopEntryText({"/opt/a\nExec=/bin/evil", "/home/u"}));
    EXPECT_FALSE(desktopEntryText({"/usr/bin/quorlin", "/home/u\nExec=/bin/evil"}));
}

TEST(RunValue, IsTheQuotedPath) {
    EXPECT_EQ(*runValueData("C:\\Program Files\\Quorlin\\quorlin.exe"),
              "\"C:\\Program Files\\Quorlin\\quorlin.exe\"");
    EXPECT_FALSE(runValueData(""));
    EXPECT_FALSE(runValueData("C:\\a\" --evil \"b.exe"));
}

}  // namespace
}  // namespace quorlin
