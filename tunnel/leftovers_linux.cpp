#include <sstream>
#include <vector>

#include "platform/log.h"
#include "tunnel/leftovers.h"
#include "tunnel/route_protocol_linux.h"

namespace quorlin::tunnel {
namespace {

// Logs each non-empty line of a listing that succeeded; returns whether there was any.
bool logRemovedRoutes(const Result<ProcessOutcome>& listed, std::string_view logTag) {
    if (!listed || listed->exitCode != 0)
        return false;
    bool any = false;
    std::istringstream lines(listed->output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty())
            continue;
        any = true;
        logLine(logTag, "left by an earlier run, removed: route " + line);
    }
    return any;
}

// Routes of the tunnel's protocol that leave by other interfaces stay when the adapter goes.
void removeProtocolRoutes(const std::string& family, ProcessRunner& processes,
                          std::string_view logTag) {
    const std::string protocol = std::to_string(kTunnelRouteProtocol);
    auto listed =
        processes.run({"ip", family, "route", "show", "table", "all", "proto", protocol}, true);
    if (!logRemovedRoutes(listed, logTag))
        return;
    auto flushed =
        processes.run({"ip", family, "route", "flush", "table", "all", "proto", protocol}, true);
    if (!flushed || flushed->exitCode != 0)
        logLine(logTag, "could not remove the routes left by an earlier run: " +
                            (flushed ? flushed->output : flushed.error().message));
}

void removeAdapter(const std::string& interfaceName, ProcessRunner& processes,
                   std::string_view logTag) {
    auto link = processes.run({"ip", "-o", "link", "show", "dev", interfaceName}, true);
    if (!link || link->exitCode != 0)
        return;  // nothing of that name: a clean start
    // The routes go with the link; they are listed first so the log says what went.
    logRemovedRoutes(
        processes.run({"ip", "route", "show", "table", "all", "dev", interfaceName}, true), logTag);
    auto deleted = processes.run({"ip", "link", "delete", "dev", interfaceName}, true);
    if (deleted && deleted->exitCode == 0)
        logLine(logTag, "left by an earlier run, removed: adapter " + interfaceName);
    else
        logLine(logTag, "could not remove the adapter " + interfaceName +
                            " left by an earlier run: " +
                            (deleted ? deleted->output : deleted.error().message));
}

}  // namespace

void removeLeftovers(const std::string& interfaceName, ProcessRunner& processes,
                     std::string_view logTag) {
    removeAdapter(interfaceName, processes, logTag);
    for (const char* family : {"-4", "-6"})
        removeProtocolRoutes(family, processes, logTag);
}

}  // namespace quorlin::tunnel
