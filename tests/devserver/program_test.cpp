// The program itself: its exit status and messages, and a serve-then-SIGTERM run.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/devserver/test_client.h"
#include "tests/support/temp_dir.h"

// POSIX leaves it to the program to declare this; it hands the test's own environment on to the
// child.
extern char** environ;

namespace quorlin::devserver::test {
namespace {

const std::string kProgram = QUORLIN_DEVSERVER_PROGRAM;

// Runs the program to its end, so it suits only arguments that make it exit by itself. If it
// cannot be run, the test is marked as failed and an empty outcome is returned.
ProcessOutcome runProgram(const std::vector<std::string>& args) {
    std::vector<std::string> argv{kProgram};
    argv.insert(argv.end(), args.begin(), args.end());
    auto outcome = systemProcessRunner().run(argv, true);
    EXPECT_TRUE(outcome.ok());
    return outcome.ok() ? *outcome : ProcessOutcome{};
}

TEST(Program, HelpDescribesTheOptionsAndExitsZero) {
    auto out = runProgram({"--help"});
    EXPECT_EQ(out.exitCode, 0);
    EXPECT_NE(out.output.find("--listen ADDR:PORT"), std::string::npos);
    EXPECT_NE(out.output.find("blockeduser"), std::string::npos);
}

TEST(Program, BadSeedFileAndBadOptionsExitNonZeroWithAReason) {
    quorlin::test::TempDir dir;
    dir.write("seed.json", R"({"accounts": [{"username": true}]})");
    auto badSeed = runProgram({"--listen", "127.0.0.1:0", "--seed", dir.file("seed.json")});
    // Status 1 stands for a failure while starting, such as a bad seed or a port in use, and 2 for
    // a command line that cannot be read.
    EXPECT_EQ(badSeed.exitCode, 1);
    EXPECT_NE(badSeed.output.find("seed file " + dir.file("seed.json") + ": accounts[0]"),
              std::string::npos)
        << badSeed.output;
    auto badOption = runProgram({"--listen", "nowhere"});
    EXPECT_EQ(badOption.exitCode, 2);
    EXPECT_NE(badOption.output.find("ADDR:PORT"), std::string::npos) << badOption.output;
}

// A running quorlin-devserver with its standard output on a pipe; killed if the test leaves it.
class RunningProgram {
  public:
    // If the pipe or the spawn fails, pid_ stays at -1. Tests must check started() before they
    // signal or wait, because -1 means many processes to kill() and any child to waitpid().
    explicit RunningProgram(const std::vector<std::string>& args) {
        int fds[2];
        // Close-on-exec keeps both pipe ends out of this child and of later ones; the copy made on
        // standard output does not inherit the flag. A stray write end in another process would
        // keep the reader from seeing the end of output.
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        std::vector<std::string> all{kProgram};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // The pointers refer to the strings in `all`, which must stay unchanged until the spawn
        // has returned.
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, kProgram.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // With the parent's write end closed, read() reports the end of output once the child has
        // gone.
        close(fds[1]);
        out_ = fds[0];
    }
    ~RunningProgram() {
        // After waitForExit() has collected the child, pid_ is -1, so no signal goes to a process
        // that has since been given the same number.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            close(out_);
    }

    // Output up to the first line that contains `text`, or all of it when the limit passes.
    std::string readUntil(const std::string& text, std::chrono::milliseconds limit) {
        auto until = std::chrono::steady_clock::now() + limit;
        // The search covers all output so far, so a text split over two reads is found, and a
        // later call also sees what earlier ones read.
        while (output_.find(text) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            pollfd p{out_, POLLIN, 0};
            // Each wait gets only the time that remains: with a limit of 10 s and 3 s gone, poll()
            // waits at most 7 s.
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
                break;
            char buf[512];
            ssize_t n = read(out_, buf, sizeof buf);
            if (n <= 0)
                break;
            output_.append(buf, static_cast<size_t>(n));
        }
        return output_;
    }

    // Sends `sig` and waits for the exit status; -1 when it did not end within the limit.
    int signalAndWait(int sig, std::chrono::milliseconds limit) {
        kill(pid_, sig);
        return waitForExit(limit);
    }

    // Checks every 10 ms without blocking, so a program that hangs costs the test its limit and no
    // more. A return of -1 leaves the child to the destructor.
    int waitForExit(std::chrono::milliseconds limit) {
        auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                // A death by signal is reported as a shell does it: SIGKILL, number 9, gives 137.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(10000);
        }
        return -1;
    }

    bool started() const { return pid_ > 0; }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string output_;
};

TEST(Program, ServesUntilSigtermThenExitsZero) {
    RunningProgram program({"--listen", "127.0.0.1:0"});
    ASSERT_TRUE(program.started());
    std::string out = program.readUntil("\n", std::chrono::seconds(10));
    auto at = out.find("listening on http://127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << out;
    // The system chose the port, so it is read from the program's output; stoi stops at the first
    // character that is no digit.
    int port = std::stoi(out.substr(at + std::string("listening on http://127.0.0.1:").size()));
    EXPECT_EQ(get(static_cast<uint16_t>(port), "/api/v1/client/gateways").status, 200);

    RunningProgram second({"--listen", "127.0.0.1:" + std::to_string(port)});
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.waitForExit(std::chrono::seconds(10)), 1) << "port in use";

    // 0 shows that the program handled the signal and ended in order; a SIGTERM left to its
    // default action would give 128 + 15 = 143.
    EXPECT_EQ(program.signalAndWait(SIGTERM, std::chrono::seconds(10)), 0);
    EXPECT_FALSE(get(static_cast<uint16_t>(port), "/api/v1/client/gateways").answered);
}

}  // namespace
}  // namespace quorlin::devserver::test
