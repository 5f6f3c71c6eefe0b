#include "shell/command_line.h"

namespace quorlin {
namespace {

constexpr const char* kUsage =
    "Usage: quorlin [--help | --version]\n"
    "\n"
    "Opens the Quorlin zero-trust client window: sign in to the organisation's control\n"
    "server, pick a gateway and connect. Settings are read from client_config.json in the\n"
    "working directory.\n"
    "\n"
    "  -h, --help     print this text and exit\n"
    "  -V, --version  print the version and exit\n";

}  // namespace

std::string versionLine() {
    return std::string("quorlin ") + QUORLIN_VERSION + "\n";
}

CommandLineAnswer answerCommandLine(const std::vector<std::string>& args) {
    if (args.empty())
        return CommandLineAnswer{true, 0, "", ""};
    const std::string& first = args.front();
    if (args.size() == 1 && (first == "--help" || first == "-h"))
        return CommandLineAnswer{false, 0, kUsage, ""};
    if (args.size() == 1 && (first == "--version" || first == "-V"))
        return CommandLineAnswer{false, 0, versionLine(), ""};
    return CommandLineAnswer{false, 2, "", "quorlin: unknown argument: " + first + "\n" + kUsage};
}

}  // namespace quorlin
