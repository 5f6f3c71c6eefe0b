#pragma once
// The service's command line.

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

}  // namespace quorlin::service
