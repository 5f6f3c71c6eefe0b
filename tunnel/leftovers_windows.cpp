#include "platform/log.h"
#include "tunnel/leftovers.h"

namespace quorlin::tunnel {

// A Wintun adapter goes with the process that created it, and its routes with the adapter, so
// a crashed run leaves no adapter behind; what may stay is a route the crash interrupted while
// the adapter still existed, which Windows drops with the interface. The interface's presence
// is still checked, so that the log says when something unexpected is there.
void removeLeftovers(const std::string& interfaceName, ProcessRunner& processes,
                     std::string_view logTag) {
    auto shown =
        processes.run({"netsh", "interface", "show", "interface", "name=" + interfaceName}, true);
    if (shown && shown->exitCode == 0)
        logLine(logTag,
                "an adapter " + interfaceName + " is present at start; the tunnel opens it again");
}

}  // namespace quorlin::tunnel
