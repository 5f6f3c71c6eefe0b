#include <gtest/gtest.h>

#include "platform/command_line.h"

namespace quorlin {
namespace {

struct QuotingCase {
    const char* name;
    std::string argument;
    std::string quoted;
};

class ArgumentQuoting : public ::testing::TestWithParam<QuotingCase> {};

TEST_P(ArgumentQuoting, ReadsBackAsTheSameArgument) {
    EXPECT_EQ(quoteWindowsArgument(GetParam().argument), GetParam().quoted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentQuoting,
    ::testing::Values(
        QuotingCase{"Plain", "session", "session"}, QuotingCase{"Empty", "", "\"\""},
        QuotingCase{"Space", "a b", "\"a b\""}, QuotingCase{"Tab", "a\tb", "\"a\tb\""},
        // Interpreter characters mean nothing to the argument reader: no quoting needed.
        QuotingCase{"ShellCharacters", "a&b|c^d<e>f%g%", "a&b|c^d<e>f%g%"},
        QuotingCase{"BackslashesWithoutQuoteStayLiteral", "C:\\dir\\file", "C:\\dir\\file"},
        QuotingCase{"Quote", "say \"hi\"", "\"say \\\"hi\\\"\""},
        QuotingCase{"BackslashBeforeQuote", "a\\\"b", "\"a\\\\\\\"b\""},
        QuotingCase{"TrailingBackslashInsideQuotes", "dir name\\", "\"dir name\\\\\""},
        QuotingCase{"TrailingBackslashesUnquoted", "dir\\\\", "dir\\\\"},
        QuotingCase{"Utf8PassesThrough", "密码 x", "\"密码 x\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLine, JoinsProgramAndArguments) {
    auto line = windowsCommandLine({"netsh", "interface", "ip", "set", "address", "name=a b"});
    ASSERT_TRUE(line.ok());
    EXPECT_EQ(*line, "netsh interface ip set address \"name=a b\"");
}

TEST(CommandLine, QuotesAProgramPathWithSpacesWithoutEscapes) {
    auto line = windowsCommandLine({"C:\\Program Files\\Q\\q.exe", ""});
    ASSERT_TRUE(line.ok());
    EXPECT_EQ(*line, "\"C:\\Program Files\\Q\\q.exe\" \"\"");
}

TEST(CommandLine, RefusesWhatCannotBeReadBack) {
    EXPECT_FALSE(windowsCommandLine({}).ok());
    EXPECT_FALSE(windowsCommandLine({""}).ok());
    EXPECT_FALSE(windowsCommandLine({"a\"b.exe"}).ok());
    EXPECT_FALSE(windowsCommandLine({"net", std::string("a\0b", 3)}).ok());
}

}  // namespace
}  // namespace quorlin
