#pragma once
// The program's command line: `--help` and `--version` answer on standard output and end the
// program before any window opens; without arguments the window opens.

#include <string>
#include <vector>

namespace quorlin {

struct CommandLineAnswer {
    bool openWindow = false;  // no arguments: run the client
    int exitStatus = 0;       // otherwise end with this status
    std::string out;          // for standard output
    std::string err;          // for standard error
};

// `args` without the program's own name.
CommandLineAnswer answerCommandLine(const std::vector<std::string>& args);

// "quorlin <version>", the version the build was made with.
std::string versionLine();

}  // namespace quorlin
