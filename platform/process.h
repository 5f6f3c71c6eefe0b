#pragma once
// Child processes: a program and its argument vector, never a command interpreter, so no
// argument is ever re-parsed. On Windows children start without a console window.

#include <string>
#include <vector>

#include "platform/result.h"

namespace quorlin {

struct ProcessOutcome {
    int exitCode = -1;   // the exit status; -1 when the child did not exit normally
    std::string output;  // standard output and standard error together, when captured
};

class ProcessRunner {
  public:
    virtual ~ProcessRunner() = default;

    // Starts argv[0] (looked up on the search path) and waits for it to end. An error means
    // the program could not be started; a started program that failed is an outcome.
    // With captureOutput false the child's output is discarded.
    virtual Result<ProcessOutcome> run(const std::vector<std::string>& argv,
                                       bool captureOutput) = 0;

    // Starts argv[0] and returns without waiting for it; the child is never left as a zombie.
    // An error means it could not be started.
    virtual Result<void> start(const std::vector<std::string>& argv) = 0;
};

// The system's process runner; lives as long as the process.
ProcessRunner& systemProcessRunner();

}  // namespace quorlin
