#include "platform/process.h"
#include "tunnel/privileges.h"

namespace quorlin::tunnel {

// `net session` lists the server's sessions, which only an elevated process may do.
bool CheckAdminPrivileges() {
    auto outcome = systemProcessRunner().run({"net", "session"}, false);
    return outcome && outcome->exitCode == 0;
}

}  // namespace quorlin::tunnel
