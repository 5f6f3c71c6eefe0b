#pragma once
// The command line of quorlin-devserver.

#include <string>
#include <vector>

#include "devserver/server_log.h"
#include "platform/result.h"

namespace quorlin::devserver {

enum class Command { serve, help, printDefaultSeed, hashPassword };

struct CommandLine {
    Command command = Command::serve;
    std::string address = "127.0.0.1";
    uint16_t port = 8080;
    std::string seedFile;  // empty: the built-in seed
    std::string tunName;   // empty: no TUN device
    int threads = 0;       // threads serving connections; 0: the server's default
    Verbosity verbosity = Verbosity::normal;
};

// Reads the arguments after the program name.
Result<CommandLine> parseCommandLine(const std::vector<std::string>& args);

// "ADDR:PORT" or "[IPv6]:PORT".
Result<std::pair<std::string, uint16_t>> parseListenAddress(const std::string& text);

// The most --threads accepts.
inline constexpr int kMaxServerThreads = 64;

// The text of --help.
std::string usageText();

}  // namespace quorlin::devserver
