#include <sstream>

#include "platform/log.h"
#include "service/leftovers.h"

namespace quorlin::service {
namespace {
constexpr std::string_view kLogTag = "Quorlin Service";
}

void removeLeftovers(const std::string& interfaceName, ProcessRunner& processes) {
    auto link = processes.run({"ip", "-o", "link", "show", "dev", interfaceName}, true);
    if (!link || link->exitCode != 0)
        return;  // nothing of that name: a clean start
    // The routes go with the link; they are listed first so the log says what went.
    auto routes =
        processes.run({"ip", "route", "show", "table", "all", "dev", interfaceName}, true);
    if (routes && routes->exitCode == 0) {
        std::istringstream lines(routes->output);
        std::string line;
        while (std::getline(lines, line)) {
            if (!line.empty())
                logLine(kLogTag, "left by an earlier run, removed: route " + line);
        }
    }
    auto deleted = processes.run({"ip", "link", "delete", "dev", interfaceName}, true);
    if (deleted && deleted->exitCode == 0)
        logLine(kLogTag, "left by an earlier run, removed: adapter " + interfaceName);
    else
        logLine(kLogTag, "could not remove the adapter " + interfaceName +
                             " left by an earlier run: " +
                             (deleted ? deleted->output : deleted.error().message));
}

}  // namespace quorlin::service
