#include "platform/privileges.h"
#include "platform/process.h"

namespace quorlin {

// `net session` lists the server's sessions, which only an elevated process may do.
bool CheckAdminPrivileges() {
    auto outcome = systemProcessRunner().run({"net", "session"}, false);
    return outcome && outcome->exitCode == 0;
}

}  // namespace quorlin
