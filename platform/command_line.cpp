#include "platform/command_line.h"

namespace quorlin {
namespace {

bool needsQuotes(const std::string& argument) {
    return argument.empty() || argument.find_first_of(" \t\n\v\"") != std::string::npos;
}

}  // namespace

std::string quoteWindowsArgument(const std::string& argument) {
    if (!needsQuotes(argument))
        return argument;
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal except before a quote, where each must be doubled and the
        // quote itself escaped.
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(2 * backslashes, '\\');
    out.push_back('"');
    return out;
}

Result<std::string> windowsCommandLine(const std::vector<std::string>& argv) {
    if (argv.empty())
        return Error("empty command");
    for (const auto& argument : argv) {
        if (argument.find('\0') != std::string::npos) {
            return Error("an argument holds a NUL character");
        }
    }
    const std::string& program = argv[0];
    if (program.empty())
        return Error("empty program name");
    if (program.find('"') != std::string::npos) {
        return Error("program name holds a double quote: " + program);
    }
    std::string line =
        program.find_first_of(" \t") == std::string::npos ? program : "\"" + program + "\"";
    for (size_t i = 1; i < argv.size(); ++i) {
        line.push_back(' ');
        line += quoteWindowsArgument(argv[i]);
    }
    return line;
}

}  // namespace quorlin
