/*
 * Runs programs in two ways. The waiting path spawns the child, drains its output through a pipe
 * until end of file when capturing, then reaps it and decodes its status. The detached path
 * resolves the program and builds its argument pointers before forking twice, then reaps the
 * intermediate child and learns from a report pipe whether the exec worked. The runner object
 * holds no state of its own.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/process.h"

extern char** environ;

namespace quorlin {
namespace {

Error startError(const std::string& program, int err) {
    return Error("start " + program + ": " + std::strerror(err));
}

// Null-terminated argv view over the caller's strings.
std::vector<char*> argvPointers(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    out.reserve(argv.size() + 1);
    for (const auto& a : argv)
        out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

// Resolves a program name on PATH the way execvp would, so that the child of a fork only has
// to call execv (async-signal-safe).
std::optional<std::string> resolveProgram(const std::string& name) {
    if (name.find('/') != std::string::npos)
        return name;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t begin = 0;
    // The bound includes dirs.size() so that a trailing colon still yields its empty entry,
    // meaning the current directory: "/bin:" tries /bin, then ".".
    while (begin <= dirs.size()) {
        size_t end = dirs.find(':', begin);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(begin, end - begin);
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        begin = end + 1;
    }
    return std::nullopt;
}

int decodeStatus(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int waitChild(pid_t pid) {
    int status = 0;
    // A signal handler can interrupt the wait; giving up then would leave the child unreaped.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return decodeStatus(status);
}

std::string readAll(int fd) {
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            // Zero bytes means that every write end is closed, including copies held by the
            // child's own children. A real error also ends the loop and keeps what was read so
            // far.
            break;
        }
    }
    return out;
}

class LinuxProcessRunner final : public ProcessRunner {
  public:
    Result<ProcessOutcome> run(const std::vector<std::string>& argv, bool captureOutput) override {
        if (argv.empty())
            return Error("start: empty command");
        int pipeFds[2] = {-1, -1};
        if (captureOutput && pipe2(pipeFds, O_CLOEXEC) != 0)
            return startError(argv[0], errno);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (captureOutput) {
            // The copies made by dup2 lack close-on-exec, so the child keeps 1 and 2 while the
            // original pipe descriptors close at exec.
            posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
            posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
        } else {
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_adddup2(&actions, 1, 2);
        }
        auto args = argvPointers(argv);
        pid_t pid = 0;
        int err = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);

        ProcessOutcome outcome;
        if (captureOutput) {
            // The parent's write end must go before reading, or readAll would never see end of
            // file.
            close(pipeFds[1]);
            if (err == 0)
                outcome.output = readAll(pipeFds[0]);
            close(pipeFds[0]);
        }
        if (err != 0)
            return startError(argv[0], err);
        // Waiting only after the output is drained keeps a child that fills the pipe from blocking
        // forever.
        outcome.exitCode = waitChild(pid);
        return outcome;
    }

    Result<void> start(const std::vector<std::string>& argv) override {
        if (argv.empty())
            return Error("start: empty command");
        auto program = resolveProgram(argv[0]);
        if (!program)
            return startError(argv[0], ENOENT);
        // Allocated before the fork, since the child of a multithreaded process may not safely
        // call malloc.
        auto args = argvPointers(argv);

        // Double fork: the intermediate child exits at once and is reaped here, so the
        // program itself is adopted by init. A close-on-exec pipe carries an exec failure back.
        int report[2];
        if (pipe2(report, O_CLOEXEC) != 0)
            return startError(argv[0], errno);
        pid_t child = fork();
        if (child < 0) {
            int err = errno;
            close(report[0]);
            close(report[1]);
            return startError(argv[0], err);
        }
        if (child == 0) {
            close(report[0]);
            // A new session detaches the program from the caller's controlling terminal.
            setsid();
            pid_t grandchild = fork();
            if (grandchild == 0) {
                int devnull = open("/dev/null", O_RDWR);
                if (devnull >= 0) {
                    dup2(devnull, 0);
                    dup2(devnull, 1);
                    dup2(devnull, 2);
                }
                execv(program->c_str(), args.data());
                int err = errno;
                (void)!write(report[1], &err, sizeof err);
                // Unlike exit, _exit skips the exit handlers and the stdio flush, which could
                // write the parent's buffered output a second time.
                _exit(127);
            }
            if (grandchild < 0) {
                int err = errno;
                (void)!write(report[1], &err, sizeof err);
            }
            _exit(0);
        }
        close(report[1]);
        waitChild(child);
        int err = 0;
        ssize_t n;
        // Blocks until the grandchild either execs, which closes the last write end and gives 0,
        // or reports its errno, which gives sizeof err bytes.
        do {
            n = read(report[0], &err, sizeof err);
        } while (n < 0 && errno == EINTR);
        close(report[0]);
        if (n == static_cast<ssize_t>(sizeof err))
            return startError(argv[0], err);
        return {};
    }
};

}  // namespace

ProcessRunner& systemProcessRunner() {
    static LinuxProcessRunner runner;
    return runner;
}

}  // namespace quorlin
