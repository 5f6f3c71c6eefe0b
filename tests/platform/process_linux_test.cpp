#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/process.h"
#include "platform/url_opener.h"
#include "tests/support/temp_dir.h"

namespace quorlin {
namespace {

TEST(ProcessRunner, CapturesOutputAndExitStatus) {
    auto outcome = systemProcessRunner().run({"sh", "-c", "echo out; echo err >&2; exit 3"}, true);
    ASSERT_TRUE(outcome.ok()) << outcome.error().message;
    EXPECT_EQ(outcome->exitCode, 3);
    EXPECT_EQ(outcome->output, "out\nerr\n");
}

TEST(ProcessRunner, ArgumentsPassLiterally) {
    const std::string tricky = "a b \"c\" 'd' & | ^ < > $HOME `id` ; *";
    auto outcome = systemProcessRunner().run({"printf", "%s", tricky}, true);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome->output, tricky);
}

TEST(ProcessRunner, DiscardedOutputStillGivesStatus) {
    auto outcome = systemProcessRunner().run({"sh", "-c", "echo noise; exit 0"}, false);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome->exitCode, 0);
    EXPECT_EQ(outcome->output, "");
}

TEST(ProcessRunner, MissingProgramIsAStartError) {
    auto ran = systemProcessRunner().run({"quorlin-no-such-program"}, true);
    ASSERT_FALSE(ran.ok());
    EXPECT_NE(ran.error().message.find("quorlin-no-such-program"), std::string::npos);
    EXPECT_FALSE(systemProcessRunner().start({"quorlin-no-such-program"}).ok());
}

bool waitForFile(const test::TempDir& dir, const std::string& name) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (dir.exists(name) && !dir.read(name).empty())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(ProcessRunner, StartReturnsWithoutWaitingAndLeavesNoChild) {
    test::TempDir dir;
    const std::string marker = dir.file("done");
    auto started =
        systemProcessRunner().start({"sh", "-c", "sleep 0.3; echo finished > \"$0\"", marker});
    ASSERT_TRUE(started.ok()) << started.error().message;
    EXPECT_FALSE(dir.exists("done")) << "start must not wait for the program";
    ASSERT_TRUE(waitForFile(dir, "done"));
    // The program was handed to init: this process has no child left to reap.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

TEST(UrlOpener, HandsTheUrlToXdgOpenAsOneArgument) {
    test::TempDir dir;
    dir.write("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$(dirname \"$0\")/args\"\n");
    ASSERT_EQ(chmod(dir.file("xdg-open").c_str(), 0755), 0);
    std::string oldPath = std::getenv("PATH");
    setenv("PATH", (dir.path() + ":" + oldPath).c_str(), 1);
    const std::string url = "https://portal.example/a?x=1&y=2|3^<4>;touch pwned";
    auto opened = systemUrlOpener().open(url);
    setenv("PATH", oldPath.c_str(), 1);
    ASSERT_TRUE(opened.ok());
    ASSERT_TRUE(waitForFile(dir, "args"));
    EXPECT_EQ(dir.read("args"), "1\n" + url + "\n");
    EXPECT_FALSE(dir.exists("pwned"));
}

}  // namespace
}  // namespace quorlin
