#include <windows.h>

#include <gtest/gtest.h>
#include <shellapi.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/command_line.h"
#include "platform/process.h"
#include "platform/win32_text.h"
#include "tests/support/temp_dir.h"

namespace quorlin {
namespace {

// The argument-echoing child, built beside this test executable.
std::string echoArgs() {
    wchar_t self[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    auto folder = std::filesystem::path(std::wstring(self, length)).parent_path();
    return toUtf8((folder / QUORLIN_ECHO_ARGS_EXE).wstring());
}

// What the child prints for these arguments (its own name not counted).
std::string echoed(const std::vector<std::string>& arguments) {
    std::string out = std::to_string(arguments.size()) + "\n";
    for (const auto& a : arguments)
        out += a + "\n";
    return out + "to stderr\n";
}

// Arguments that a careless join or a command interpreter would split, merge or act upon.
const std::vector<std::string> kTrickyArguments = {
    "plain",           "two words",         "",           "say \"hi\"",
    "a&b|c^d<e>f",     "& echo pwned",      "%PATH% !x!", "C:\\dir name\\",
    "back\\\\\"slash", "\\\\server\\share", "\t",         "密码 ünïcode",
};

TEST(WindowsProcessRunner, CapturesStdoutStderrAndExitStatus) {
    auto outcome = systemProcessRunner().run({echoArgs(), "exit=3"}, true);
    ASSERT_TRUE(outcome.ok()) << outcome.error().message;
    EXPECT_EQ(outcome->exitCode, 3);
    EXPECT_EQ(outcome->output, echoed({"exit=3"}));
}

TEST(WindowsProcessRunner, ArgumentsArriveIntact) {
    std::vector<std::string> argv = {echoArgs()};
    argv.insert(argv.end(), kTrickyArguments.begin(), kTrickyArguments.end());
    auto outcome = systemProcessRunner().run(argv, true);
    ASSERT_TRUE(outcome.ok()) << outcome.error().message;
    EXPECT_EQ(outcome->exitCode, 0);
    EXPECT_EQ(outcome->output, echoed(kTrickyArguments));
}

TEST(WindowsProcessRunner, CommandLineReadsBackThroughCommandLineToArgvW) {
    std::vector<std::string> argv = {"C:\\Program Files\\q.exe"};
    argv.insert(argv.end(), kTrickyArguments.begin(), kTrickyArguments.end());
    auto line = windowsCommandLine(argv);
    ASSERT_TRUE(line.ok());
    int count = 0;
    wchar_t** parsed = CommandLineToArgvW(toWide(*line).c_str(), &count);
    ASSERT_NE(parsed, nullptr);
    std::vector<std::string> back;
    for (int i = 0; i < count; ++i)
        back.push_back(toUtf8(parsed[i]));
    LocalFree(parsed);
    EXPECT_EQ(back, argv);
}

TEST(WindowsProcessRunner, DiscardedOutputStillGivesStatus) {
    auto outcome = systemProcessRunner().run({echoArgs(), "exit=7"}, false);
    ASSERT_TRUE(outcome.ok()) << outcome.error().message;
    EXPECT_EQ(outcome->exitCode, 7);
    EXPECT_EQ(outcome->output, "");
}

TEST(WindowsProcessRunner, MissingProgramIsAStartError) {
    auto ran = systemProcessRunner().run({"quorlin-no-such-program"}, true);
    ASSERT_FALSE(ran.ok());
    EXPECT_NE(ran.error().message.find("start quorlin-no-such-program: "), std::string::npos);
    EXPECT_FALSE(systemProcessRunner().start({"quorlin-no-such-program"}).ok());
}

TEST(WindowsProcessRunner, FindsSystemProgramsOnThePath) {
    // cmd.exe exists on every Windows and in every Wine prefix.
    auto outcome = systemProcessRunner().run({"cmd", "/c", "exit 4"}, true);
    ASSERT_TRUE(outcome.ok()) << outcome.error().message;
    EXPECT_EQ(outcome->exitCode, 4);
}

// A bare name must never pick up a program that sits in the working directory.
TEST(WindowsProcessRunner, IgnoresAProgramPlantedInTheWorkingDirectory) {
    test::TempDir dir;
    std::filesystem::copy_file(std::filesystem::u8path(echoArgs()),
                               std::filesystem::u8path(dir.file("quorlin-planted.exe")));
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(toWide(dir.path()).c_str()));
    auto bare = systemProcessRunner().run({"quorlin-planted"}, true);
    auto explicitPath = systemProcessRunner().run({dir.file("quorlin-planted.exe")}, true);
    SetCurrentDirectoryW(previous);
    EXPECT_FALSE(bare.ok());
    ASSERT_TRUE(explicitPath.ok()) << explicitPath.error().message;
    EXPECT_EQ(explicitPath->output, echoed({}));
}

bool waitForFile(const test::TempDir& dir, const std::string& name) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (dir.exists(name))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Open handles of this process, counted by asking about each possible handle value: Wine
// answers GetProcessHandleCount with 0, and this works the same on Windows.
int handleCount() {
    constexpr ULONG_PTR kHighestHandle = 0x10000;
    int count = 0;
    DWORD flags = 0;
    for (ULONG_PTR value = 4; value < kHighestHandle; value += 4) {
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags))
            ++count;
    }
    return count;
}

TEST(WindowsProcessRunner, StartReturnsAndTheChildRuns) {
    test::TempDir dir;
    const std::string target = dir.file("started");
    ASSERT_TRUE(systemProcessRunner().start({echoArgs(), "a b&c", "file=" + target}).ok());
    ASSERT_TRUE(waitForFile(dir, "started"));
    EXPECT_EQ(dir.read("started"), "2\na b&c\nfile=" + target + "\n");
}

TEST(WindowsProcessRunner, LeavesNoHandleBehind) {
    // Warm up whatever the runtime opens once (the NUL device, the search path).
    ASSERT_TRUE(systemProcessRunner().run({echoArgs()}, true).ok());
    test::TempDir dir;
    int before = handleCount();
    ASSERT_GT(before, 0);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(systemProcessRunner().run({echoArgs()}, true).ok());
        ASSERT_TRUE(systemProcessRunner().run({echoArgs()}, false).ok());
        std::string target = dir.file("started-" + std::to_string(i));
        ASSERT_TRUE(systemProcessRunner().start({echoArgs(), "file=" + target}).ok());
    }
    EXPECT_FALSE(systemProcessRunner().run({"quorlin-no-such-program"}, true).ok());
    EXPECT_EQ(handleCount(), before);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(waitForFile(dir, "started-" + std::to_string(i)));
}

}  // namespace
}  // namespace quorlin
