#include <gtest/gtest.h>

#include "shell/program.h"
#include "tests/fakes/test_app.h"

namespace quorlin {
namespace {

// A shell that fails or succeeds as told, recording what it was asked to run.
class ScriptedShell final : public Shell {
  public:
    std::optional<std::string> failure;
    WindowOptions seen;
    std::vector<std::string> boundNames;

    Result<void> run(const WindowOptions& options, App& app, const BoundTable& methods) override {
        seen = options;
        boundNames = methods.names();
        if (failure)
            return Error(*failure);
        app.startup(nullptr);
        app.shutdown(nullptr);
        return {};
    }
};

TEST(Program, ShellFailureReplacesRunErrorLogWithOneLine) {
    test::TestApp t;
    t.dir.write("run_error.log", "Run Error: an older failure\nsecond line\n");
    ScriptedShell shell;
    shell.failure = "WebView2 runtime missing";
    EXPECT_EQ(runProgram(shell, t.services()), 0);
    EXPECT_EQ(t.dir.read("run_error.log"), "Run Error: WebView2 runtime missing\n");
}

TEST(Program, CleanRunWritesNothingAndOpensTheClientWindow) {
    test::TestApp t;
    ScriptedShell shell;
    EXPECT_EQ(runProgram(shell, t.services()), 0);
    EXPECT_FALSE(t.dir.exists("run_error.log"));
    EXPECT_FALSE(t.dir.exists(kConfigFileName)) << "nothing is saved at shut-down";
    EXPECT_EQ(shell.seen.title, "Quorlin 零信任安全客户端");
    EXPECT_EQ(shell.seen.width, 430);
    EXPECT_EQ(shell.seen.height, 786);
    EXPECT_EQ(shell.seen.minWidth, 390);
    EXPECT_EQ(shell.seen.minHeight, 620);
    // Alpha 1 on the 0..255 scale; the shells make their first frame opaque themselves.
    EXPECT_EQ(shell.seen.background.red, 15);
    EXPECT_EQ(shell.seen.background.green, 23);
    EXPECT_EQ(shell.seen.background.blue, 42);
    EXPECT_EQ(shell.seen.background.alpha, 1);
    EXPECT_NE(std::find(shell.boundNames.begin(), shell.boundNames.end(), "GetClientConfig"),
              shell.boundNames.end());
}

}  // namespace
}  // namespace quorlin
