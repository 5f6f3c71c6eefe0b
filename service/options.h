#pragma once
// The service's command line.

#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace quorlin::service {

struct ServiceOptions {
    std::string command = "run";  // Windows: install, uninstall, run (by the service manager)
    std::string address;          // --socket PATH (Linux) / --pipe NAME (Windows)
    std::string group = "quorlin";
    std::string interfaceName = "Quorlin";  // the adapter whose leftovers are removed at start
    bool help = false;
};

// Every value is checked: the interface name must be safe for a command line.
Result<ServiceOptions> parseServiceOptions(const std::vector<std::string>& args);
std::string serviceUsage();
// The exit status when the arguments end the program before it serves: 2 after a usage error
// (the error and the usage on stderr), 0 for --help (the usage on stdout); nothing otherwise.
std::optional<int> exitBeforeServing(const Result<ServiceOptions>& options);

}  // namespace quorlin::service
