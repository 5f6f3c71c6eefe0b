/*
 * Feeds argument lists to the command line parser and checks the fields or the error text that
 * come back, then searches the usage text for the words a user needs. No server is started. The
 * lists hold the arguments alone, without the program's name in front.
 */
#include <gtest/gtest.h>

#include "devserver/options.h"

namespace quorlin::devserver {
namespace {

TEST(CommandLine, DefaultsToTheClientsDefaultAddress) {
    auto cl = parseCommandLine({});
    ASSERT_TRUE(cl.ok());
    EXPECT_EQ(cl->command, Command::serve);
    EXPECT_EQ(cl->address, "127.0.0.1");
    EXPECT_EQ(cl->port, 8080);
    EXPECT_TRUE(cl->seedFile.empty());
    EXPECT_TRUE(cl->tunName.empty());
    // Here 0 means that no count was given; it cannot be asked for, as "--threads 0" is refused
    // below.
    EXPECT_EQ(cl->threads, 0);
}

TEST(CommandLine, ReadsEveryOption) {
    // The brackets keep the colons of an IPv6 address apart from the one before the port. They are
    // not part of the parsed address.
    auto cl = parseCommandLine({"--listen", "[::1]:0", "--seed", "s.json", "--tun", "qtun0",
                                "--threads", "1", "--verbose"});
    ASSERT_TRUE(cl.ok()) << cl.error().message;
    EXPECT_EQ(cl->address, "::1");
    EXPECT_EQ(cl->port, 0);
    EXPECT_EQ(cl->seedFile, "s.json");
    EXPECT_EQ(cl->tunName, "qtun0");
    EXPECT_EQ(cl->threads, 1);
    EXPECT_EQ(cl->verbosity, Verbosity::verbose);
    EXPECT_EQ(parseCommandLine({"--quiet"})->verbosity, Verbosity::quiet);
    EXPECT_EQ(parseCommandLine({"--help"})->command, Command::help);
}

TEST(CommandLine, RefusesBadInputWithAReason) {
    struct Case {
        std::vector<std::string> args;
        const char* expected;
    };
    // 0 and 65 lie just outside the range of 1 to 64, so they pin both of its ends. A port left
    // empty is refused like one that is too large.
    for (const auto& c :
         {Case{{"--listen"}, "needs a value"}, Case{{"--listen", "8080"}, "ADDR:PORT"},
          Case{{"--listen", "127.0.0.1:99999"}, "not a port number"},
          Case{{"--listen", "127.0.0.1:"}, "not a port number"},
          Case{{"--threads", "0"}, "not a number from 1 to 64"},
          Case{{"--threads", "65"}, "not a number from 1 to 64"},
          Case{{"--threads", "two"}, "not a number from 1 to 64"},
          Case{{"--bogus"}, "unknown option"}}) {
        auto cl = parseCommandLine(c.args);
        // The message prints the first argument, so a case needs at least one.
        ASSERT_FALSE(cl.ok()) << c.args[0];
        EXPECT_NE(cl.error().message.find(c.expected), std::string::npos) << cl.error().message;
    }
}

TEST(CommandLine, HelpDocumentsTheAccountsAndTheAdminInterface) {
    std::string help = usageText();
    for (const char* needle : {"--listen", "--seed", "--tun", "--verbose", "--quiet", "demouser",
                               "newhire", "enroluser", "mfauser", "blockeduser", "阻断",
                               "/admin/block", "/admin/heartbeats/stop", "/admin/channels/drop"}) {
        EXPECT_NE(help.find(needle), std::string::npos) << needle;
    }
}

}  // namespace
}  // namespace quorlin::devserver
